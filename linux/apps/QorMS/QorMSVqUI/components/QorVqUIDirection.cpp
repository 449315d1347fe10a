#include "QorVqUIDirection.h"

#include <QGuiApplication>
#include <QTextDocument>
#include <QTranslator>

namespace {

class OwnDirectionTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (sourceText == nullptr || *sourceText == '\0' || qstrcmp(context, "QShortcut") == 0 ||
            !QGuiApplication::isRightToLeft())
            return QString();  // the next translator's, or the source as it is
        return qorOwnText(QString::fromUtf8(sourceText));
    }
};

}  // namespace

QString qorOwnText(const QString &text) {
    if (text.isEmpty() || !QGuiApplication::isRightToLeft() || Qt::mightBeRichText(text) ||
        text.startsWith(kQorLeftToRightIsolate))
        return text;
    return kQorLeftToRightIsolate + text + kQorPopIsolate;
}

void qorKeepOwnTextDirection() {
    static OwnDirectionTranslator *translator = nullptr;
    if (translator != nullptr || qApp == nullptr)
        return;
    translator = new OwnDirectionTranslator(qApp);
    QCoreApplication::installTranslator(translator);
}
