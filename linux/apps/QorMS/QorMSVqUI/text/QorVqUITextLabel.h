// QorVqUITextLabel: a label for outside text that lays the text out a bounded
// number of times. A word-wrapped label computes its height for a width by
// laying its whole text out (twice, for a rich one: at the width and back),
// an unwrapped one its size hints the same way, it paints a plain text by
// laying it out again each time, and a window's layouts and scroll areas ask
// for heights and hints again and again while they size and fit it. This one
// keeps the heights it computed for the last few widths until its text, font,
// format or margins change. A long text (past kLongText code units, plain or
// rich, wrapped or not, not selectable) is laid out in one document of its
// own, one layout a width, and painted from that document: the layout that
// gave the height at the label's width is the one painted, and a repaint (a
// scroll) lays nothing out. A long wrapped text is sized at one width (the one
// a label tries first: eighty average characters) where a label tries three
// and two more for its least size; a long unwrapped one once, at its natural
// width. Its links answer the mouse from the painted layout (linkHovered,
// linkActivated), so a pointer over the text lays nothing out either. GUI
// thread only.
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
    // Whether it lays its text out in a document of its own (a long text).
    [[nodiscard]] bool laysOutItself() const { return ownsLayout(); }
    // How many times it laid its text out to find a height (tests).
    [[nodiscard]] int heightsComputed() const { return m_computed; }
    // How many times it laid its long text out, for heights and to paint
    // (tests).
    [[nodiscard]] int layoutsDone() const { return m_layouts; }

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // What the heights depend on beside the width.
    struct Shape {
        QString text;
        Qt::TextFormat format = Qt::AutoText;
        bool wordWrap = false;
        int alignment = 0;
        int margin = 0;
        int indent = 0;
        int interaction = 0;
        QMargins contents;
        bool operator==(const Shape &other) const;
    };
    Shape shape() const;
    bool isLong() const;
    bool showsRich() const;
    // Whether it lays the text out and paints it in a document of its own.
    bool ownsLayout() const;
    // Its text's document laid out at width (of its text, margins off).
    std::unique_ptr<QTextDocument> newDocument() const;
    // At width -1: laid out unwrapped at its natural width.
    QTextDocument &laidOut(int width) const;
    // An unwrapped long text's size at its natural width, margins on.
    QSize naturalSize() const;
    // The rectangle its text is painted in, and the painted layout's top
    // left corner in it.
    QRect textArea() const;
    QPoint textOrigin(const QRect &area, const QTextDocument &document) const;
    // Whether it answers the mouse on links itself, and the link at pos.
    bool answersLinks() const;
    QString linkAt(const QPoint &pos) const;
    // Forgets the heights and layouts when what they depend on changed.
    void keepShape() const;
    void forgetLayout() const;
    int margins() const;  // horizontal, beside the text

    static constexpr int kLongText = 1024;  // code units
    static constexpr int kWidthsKept = 8;
    mutable Shape m_shape;
    mutable QVector<QPair<int, int>> m_heights;  // width, height; the newest last
    mutable int m_computed = 0;
    mutable int m_layouts = 0;
    mutable QSize m_natural;  // invalid until laid out
    QString m_hovered;
    QString m_pressed;
    // Its text laid out at the two widths asked last (a window's scroll area
    // asks the height with and without its scroll bar, and paints at one of
    // them), the newest first; of m_shape, when it owns the layout.
    struct Laid {
        std::unique_ptr<QTextDocument> document;
        int width = 0;  // none: a width asked is -1 or at least 1
    };
    mutable Laid m_laid[2];
};
