// QorVqUITextLabel: a label for outside text that lays the text out a bounded
// number of times. A word-wrapped label computes its height for a width by
// laying its whole text out (twice, for a rich one: at the width and back),
// and a window's layouts and scroll areas ask for heights again and again
// while they size and fit it. This one keeps the heights it computed for the
// last few widths until its text, font, format or margins change. A long
// word-wrapped rich text (past kLongText code units) is laid out for its
// heights in one document of its own, one layout a width, and the label's
// own document only to paint. A long text is sized at one width (the one a
// label tries first: eighty average characters) where a label tries three
// and two more for its least size. GUI thread only.
#pragma once

#include <memory>

#include <QLabel>
#include <QMargins>
#include <QVector>

class QTextDocument;

class QorVqUITextLabel : public QLabel {
    Q_OBJECT
public:
    explicit QorVqUITextLabel(QWidget *parent = nullptr);
    ~QorVqUITextLabel() override;

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // How many times it laid its text out to find a height (tests).
    [[nodiscard]] int heightsComputed() const { return m_computed; }

protected:
    void changeEvent(QEvent *event) override;

private:
    // What the heights depend on beside the width.
    struct Shape {
        QString text;
        Qt::TextFormat format = Qt::AutoText;
        bool wordWrap = false;
        int alignment = 0;
        int margin = 0;
        int indent = 0;
        QMargins contents;
        bool operator==(const Shape &other) const;
    };
    Shape shape() const;
    bool isLong() const;
    bool showsRich() const;
    // The long rich text's document laid out at width (of its text, margins
    // off).
    QTextDocument &laidOut(int width) const;
    int margins() const;  // horizontal, beside the text

    static constexpr int kLongText = 1024;  // code units
    static constexpr int kWidthsKept = 8;
    mutable Shape m_shape;
    mutable QVector<QPair<int, int>> m_heights;  // width, height; the newest last
    mutable int m_computed = 0;
    mutable std::unique_ptr<QTextDocument> m_document;  // of m_shape, when long and rich
    mutable int m_documentWidth = -1;
};
