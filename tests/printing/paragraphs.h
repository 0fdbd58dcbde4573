// A paragraph of each language, as its users type it, for the printing
// tests that read what is printed back.
#pragma once

#include <QFontDatabase>
#include <QList>
#include <QString>
#include <QStringList>

// A paragraph of each language, as its users type it: its name, its text,
// whether it is written right to left.
struct Paragraph
{
    const char *language;
    QString text;
    bool rightToLeft = false;
};

inline QList<Paragraph> Paragraphs()
{
    return {
        {"Finnish",
         QStringLiteral("Hyvää huomenta! Äiti lähti aamulla torille ostamaan perunoita, sipulia ja "
                        "tuoretta ruisleipää. Illalla saunomme järven rannalla, ja jos ilma on "
                        "kaunis, uimme vielä ennen nukkumaanmenoa. Muista ostaa myös kahvia ja "
                        "öljyä.")},
        {"Chinese",
         QStringLiteral(
             "今天天气很好，我们一起去公园散步吧。公园里有很多人在跑步、打太极拳，还有小朋"
             "友在放风筝。回家的路上，我们在市场买了一些新鲜的水果和蔬菜，晚上做了一顿丰"
             "盛的晚餐。")},
        {"Japanese",
         QStringLiteral(
             "日本語の文章を書くときは、漢字とひらがなとカタカナを組み合わせます。明日は朝早"
             "く起きて、駅前のパン屋さんでコーヒーを飲むつもりです。週末には友達と一緒に京"
             "都へ旅行に行きます。")},
        {"Korean",
         QStringLiteral(
             "오늘은 날씨가 정말 좋네요. 친구들과 함께 한강 공원에 가서 자전거를 탔어요. "
             "저녁에는 가족과 함께 맛있는 김치찌개를 먹었습니다. 내일은 도서관에 가서 책을 "
             "빌릴 거예요.")},
        {"Arabic",
         QStringLiteral("مرحبا بكم في مدينتنا الجميلة. نحن نحب القراءة والكتابة كثيرا، ونذهب إلى "
                        "المكتبة كل أسبوع لنستعير كتبا جديدة. في المساء نشرب الشاي مع العائلة "
                        "ونتحدث عن يومنا."),
         true},
        {"Hebrew",
         QStringLiteral("שלום לכולם! היום הלכנו לשוק וקנינו פירות וירקות טריים. בערב אכלנו ארוחה "
                        "טעימה עם כל המשפחה, ואחר כך טיילנו על שפת הים עד שהשמש שקעה."),
         true},
        {"Hindi",
         QStringLiteral("नमस्ते, आप कैसे हैं? आज मौसम बहुत अच्छा है। हम सब मिलकर बगीचे में खेलने "
                        "जाएंगे और शाम को स्वादिष्ट खाना खाएंगे। कल हम अपने दादा-दादी से मिलने गाँव "
                        "जाएंगे। वहाँ हम खेतों में घूमेंगे, आम के पेड़ के नीचे बैठेंगे और पुरानी "
                        "कहानियाँ सुनेंगे।")},
        // As an input method that composes with combining marks writes it.
        {"combining marks",
         QStringLiteral("Hôm nay trời đẹp quá, chúng tôi đi dạo bên hồ và uống cà phê sữa đá. "
                        "Thứ bảy này cả nhà sẽ về quê thăm ông bà, ăn phở bò và nghe bà kể chuyện "
                        "ngày xưa dưới gốc cây đa đầu làng.")
             .normalized(QString::NormalizationForm_D)},
        {"emoji",
         QStringLiteral("Kiitos kaikille! 😀👍 Hyvää syntymäpäivää 🎂🎉 ja terveisiä "
                        "koko perheeltä 👨‍👩‍👧 Suomesta 🇫🇮 ❤️ "
                        "Kesällä mökille 🏡🌲 saunomaan ja uimaan 🏊‍♀️, "
                        "illalla grilliin 🌭🔥. Nähdään pian! 👋🏽")},
    };
}

// What is missing of the fonts of a usual desktop, which these tests print
// in (tools/packages.sh installs them); empty when nothing is.
inline QString MissingDesktopFonts()
{
    QStringList missing;
    const QStringList families = QFontDatabase::families();
    for (const char *family : {"Noto Sans", "Noto Sans CJK JP", "Noto Sans Devanagari",
                               "Noto Sans Arabic", "Noto Color Emoji"})
        if (!families.contains(QString::fromUtf8(family)))
            missing << QString::fromUtf8(family);
    return missing.isEmpty() ? QString()
                             : QStringLiteral("fonts missing (fonts-noto-core, fonts-noto-cjk, "
                                              "fonts-noto-color-emoji): ")
            + missing.join(QStringLiteral(", "));
}
