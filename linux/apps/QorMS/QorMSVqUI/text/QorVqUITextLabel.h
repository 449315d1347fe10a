// QorVqUITextLabel: a label for outside text that lays the text out a bounded
// number of times. A word-wrapped label computes its height for a width by
// laying its whole text out (twice, for a rich one: at the width and back), and
// a window's layouts and scroll areas ask it again and again while they size
// and fit it; this one keeps the heights it computed for the last few widths
// until its text, font, format or margins change, and sizes a long
// word-wrapped text at one width (the one a label tries first: eighty average
// characters) where a label tries three and two more for its least size, so
// sizing a long text costs a few layouts, not tens. GUI thread only.
#pragma once

#include <QLabel>
#include <QMargins>
#include <QVector>

class QorVqUITextLabel : public QLabel {
    Q_OBJECT
public:
    explicit QorVqUITextLabel(QWidget *parent = nullptr);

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

    static constexpr int kLongText = 1024;  // code units
    static constexpr int kWidthsKept = 8;
    mutable Shape m_shape;
    mutable QVector<QPair<int, int>> m_heights;  // width, height; the newest last
    mutable int m_computed = 0;
};
