// drag_source TEXT: a Qt window from which TEXT is dragged, as from any Qt
// program: a press and a move start the drag. Writes "ready" once shown,
// "asked" each time a program asks for the dragged text, and "ended ACTION"
// (copy, move or none) when the drag is over.

#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <cstdio>

namespace {

void Say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The text, counting how often it is asked for.
class Dragged final : public QMimeData
{
public:
    explicit Dragged(QString text)
        : m_text(std::move(text))
    { }
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString &type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString &, QMetaType) const override
    {
        Say("asked");
        return m_text;
    }

private:
    QString m_text;
};

class Source final : public QLabel
{
public:
    explicit Source(QString text)
        : QLabel(text)
        , m_text(std::move(text))
    {
        setWindowTitle(QStringLiteral("drag_source"));
        setMinimumSize(200, 100);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { m_press = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (m_dragging || !(event->buttons() & Qt::LeftButton)
            || (event->position().toPoint() - m_press).manhattanLength()
                < QApplication::startDragDistance())
            return;
        m_dragging = true;
        auto *drag = new QDrag(this);
        drag->setMimeData(new Dragged(m_text));
        const Qt::DropAction done = drag->exec(Qt::CopyAction);
        Say(done == Qt::CopyAction       ? "ended copy"
                : done == Qt::MoveAction ? "ended move"
                                         : "ended none");
    }

private:
    QString m_text;
    QPoint m_press;
    bool m_dragging = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: drag_source TEXT\n");
        return 2;
    }
    Source source(QString::fromLocal8Bit(argv[1]));
    source.show();
    QTimer::singleShot(0, [] { Say("ready"); });
    return QApplication::exec();
}
