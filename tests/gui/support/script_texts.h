// Ordinary text in the scripts the desktop program must keep whole: a notice's
// sentences in each language, repeated to a size, and hostile shapes of the
// same sizes. Shared by the text-cost suites and the text benchmark.
#pragma once

#include <QLabel>
#include <QString>
#include <QTextDocument>
#include <QVector>
#include <QWidget>

namespace qorscripts {

struct Sample {
    const char *name;
    QString sentences;  // one paragraph's worth, repeated to the size asked
};

inline QVector<Sample> ordinary() {
    return {
        {"Japanese",
         QStringLiteral("この通知は、接続の設定が変わったことをお知らせするものです。新しいゲートウェイは"
                        "東京とシンガポールにあり、次回の接続から自動的に選ばれます。ご不明な点があれば、"
                        "社内のヘルプデスクまでお問い合わせください。")},
        {"Chinese",
         QStringLiteral("本通知告知您连接设置已更改。新的网关位于北京和新加坡，下次连接时将自动选择。"
                        "如有疑问，请联系公司内部的技术支持部门，我们会尽快答复。")},
        {"Hindi", QStringLiteral("यह सूचना आपको बताती है कि कनेक्शन की सेटिंग बदल गई है। नए गेटवे दिल्ली और "
                                 "सिंगापुर में हैं, और अगली बार जुड़ने पर अपने आप चुने जाएंगे। कोई प्रश्न हो तो "
                                 "कृपया सहायता केंद्र से संपर्क करें। ")},
        {"Thai",
         QStringLiteral("ประกาศนี้แจ้งให้ทราบว่าการตั้งค่าการเชื่อมต่อมีการเปลี่ยนแปลง เกตเวย์ใหม่อยู่ที่กรุงเทพและ"
                        "สิงคโปร์ และจะถูกเลือกโดยอัตโนมัติในการเชื่อมต่อครั้งถัดไป หากมีคำถามโปรดติดต่อฝ่ายช่วยเหลือ ")},
        {"Korean",
         QStringLiteral("이 알림은 연결 설정이 변경되었음을 알려 드립니다. 새 게이트웨이는 서울과 싱가포르에 "
                        "있으며 다음 연결부터 자동으로 선택됩니다. 궁금한 점이 있으면 사내 지원 센터에 "
                        "문의하십시오. ")},
        {"Arabic",
         QStringLiteral("يخبرك هذا الإشعار بأن إعدادات الاتصال قد تغيرت. توجد البوابات الجديدة في القاهرة "
                        "وسنغافورة، وسيتم اختيارها تلقائيا عند الاتصال التالي. إذا كانت لديك أسئلة، يرجى "
                        "الاتصال بمكتب المساعدة. ")},
        {"English with emoji",
         QStringLiteral("The gateway \U0001F30D changed today and the new one is faster "
                        "\U0001F680 than before so please reconnect \U0001F501 when you can and "
                        "tell us \U0001F4E8 what you see on screen \U0001F440 ")},
    };
}

// The sentences repeated to at most size code units, ending with a whole sentence.
inline QString repeatedTo(const QString &sentences, int size) {
    return sentences.repeated(qMax(1, size / int(sentences.size())));
}

// A notice of tables nested three deep, each cell of the innermost holding
// words, about size code units of text in all.
inline QString nestedTables(int size) {
    const QString words = QStringLiteral("cell words that wrap inside the innermost table ");
    const int cells = 4;
    const QString inner =
        QStringLiteral("<table border=1><tr>") +
        (QStringLiteral("<td>") + words.repeated(size / cells / 4 / words.size()) + QStringLiteral("</td>"))
            .repeated(cells) +
        QStringLiteral("</tr></table>");
    const QString middle = QStringLiteral("<table border=1><tr><td>") + inner + QStringLiteral("</td><td>") +
                           inner + QStringLiteral("</td></tr></table>");
    return QStringLiteral("<p>Notice</p><table border=1><tr><td>") + middle + QStringLiteral("</td><td>") +
           middle + QStringLiteral("</td></tr></table>");
}

// A list of about size code units without a blank: names and numbers after
// commas, as a configuration dump or a log line writes them.
inline QString blanklessList(int size) {
    QString list;
    for (int i = 0; list.size() < size; ++i)
        list += QStringLiteral("gw%1.example.com,").arg(i);
    return list;
}

// The text a window's longest label shows, as text.
inline QString shownText(const QWidget &window) {
    QString shown;
    for (const QLabel *label : window.findChildren<QLabel *>()) {
        QTextDocument doc;
        if (Qt::mightBeRichText(label->text()))
            doc.setHtml(label->text());
        else
            doc.setPlainText(label->text());
        if (doc.toPlainText().size() > shown.size())
            shown = doc.toPlainText();
    }
    return shown;
}

}  // namespace qorscripts
