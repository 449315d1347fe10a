// qor-resgen: draws the GUI's images at build time and writes the resource
// list that rcc compiles into the GUI library, so the tree holds no binary
// images. Usage: qor-resgen OUTDIR PRIMARY.qss SECONDARY.qss
//
// Every picture is a shield on a disc in the colour of its state; animation
// frames add an arc that turns a step from frame to frame. Only shapes are
// drawn (no text), so the output does not depend on the fonts installed.
#include <cmath>
#include <cstdio>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// Disc colours by state; StatusImage draws the mark in the same colour as its disc.
const QColor kGreen(0x1f, 0x7b, 0x52);
const QColor kGrey(0x8a, 0x94, 0x96);
const QColor kRed(0xc0, 0x39, 0x2b);
const QColor kBlue(0x00, 0x55, 0x7b);
const QColor kAmber(0xe0, 0x9a, 0x1b);

enum class Mark { None, Check, Cross, Dot, Bang };

// Paths relative to g_outDir, in the order written. Save and CopyStyle add a name only once its
// file exists, and WriteQrc lists exactly these.
QStringList g_written;
QString g_outDir;

// Points are fractions of the rectangle, so the shape scales with it. The outline runs from the
// top centre to the right shoulder at 18% of the height, curves down to the bottom tip and mirrors
// back up the left; closing the path draws the last top edge.
QPainterPath ShieldPath(const QRectF &r) {
    QPainterPath p;
    const qreal w = r.width(), h = r.height();
    p.moveTo(r.left() + w * 0.5, r.top());
    p.lineTo(r.right(), r.top() + h * 0.18);
    p.cubicTo(r.right(), r.top() + h * 0.62, r.left() + w * 0.78, r.top() + h * 0.86, r.left() + w * 0.5,
              r.bottom());
    p.cubicTo(r.left() + w * 0.22, r.top() + h * 0.86, r.left(), r.top() + h * 0.62, r.left(),
              r.top() + h * 0.18);
    p.closeSubpath();
    return p;
}

// Leaves its own pen and brush set on the painter, so a caller that draws afterwards must set both
// again, as StatusImage does for its arc.
void DrawMark(QPainter &p, const QRectF &r, Mark mark, const QColor &colour) {
    QPen pen(colour, r.width() * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal x = r.left(), y = r.top(), w = r.width(), h = r.height();
    switch (mark) {
        case Mark::Check: {
            QPainterPath c;
            c.moveTo(x + w * 0.28, y + h * 0.52);
            c.lineTo(x + w * 0.44, y + h * 0.68);
            c.lineTo(x + w * 0.74, y + h * 0.36);
            p.drawPath(c);
            break;
        }
        case Mark::Cross:
            p.drawLine(QPointF(x + w * 0.33, y + h * 0.33), QPointF(x + w * 0.67, y + h * 0.67));
            p.drawLine(QPointF(x + w * 0.67, y + h * 0.33), QPointF(x + w * 0.33, y + h * 0.67));
            break;
        case Mark::Dot:
            // The dot is filled without an outline, as the wide pen would add half its width to
            // the radius.
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QPointF(x + w * 0.5, y + h * 0.5), w * 0.1, h * 0.1);
            break;
        case Mark::Bang:
            p.drawLine(QPointF(x + w * 0.5, y + h * 0.28), QPointF(x + w * 0.5, y + h * 0.56));
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QPointF(x + w * 0.5, y + h * 0.7), w * 0.06, h * 0.05);
            break;
        case Mark::None:
            break;
    }
}

// A disc in the state's colour with a white shield and its mark; arcStep >= 0
// adds the turning arc of an animation frame (steps of the frame count).
QImage StatusImage(int size, const QColor &disc, const QColor &glyph, Mark mark, int arcStep = -1,
                   int steps = 1) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without this the corners round the disc would show
    // garbage.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92));
    // At size 200 this box starts at (56, 44) and is 88 wide and 108 high, which leaves room for
    // the arc near the disc's rim.
    const QRectF shield(s * 0.28, s * 0.22, s * 0.44, s * 0.54);
    p.setBrush(glyph);
    p.drawPath(ShieldPath(shield));
    // The mark takes the disc's colour, so it looks cut out of the shield.
    DrawMark(p, shield, mark, disc);
    if (arcStep >= 0) {
        QPen pen(glyph, s * 0.07, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock, so
        // 90 * 16 is twelve o'clock and subtracting turns clockwise. With 20 steps a frame moves
        // 5760 / 20 = 288 units, or 18 degrees; with 24 it moves 15. Both divide evenly, so the
        // last frame stops one step short of the first and the loop closes smoothly. The arc
        // itself spans 100 degrees.
        const int start = 90 * 16 - arcStep * (360 * 16 / steps);
        p.drawArc(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76), start, 100 * 16);
    }
    return img;
}

// Three bars in the given colour: the menu button's icon.
QImage MenuIcon(int size, const QColor &colour) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const qreal s = size, bar = s * 0.14;
    // At size 24 the bars are 3.36 high with tops at 4.8, 10.8 and 16.8.
    for (int i = 0; i < 3; ++i)
        p.drawRoundedRect(QRectF(s * 0.14, s * 0.2 + i * s * 0.25, s * 0.72, bar), bar / 2, bar / 2);
    return img;
}

// Makes the folders in the name first, since QImage::save creates none. A failure is reported here
// and returned, and the name stays out of the list.
bool Save(const QImage &img, const QString &name) {
    const QString path = g_outDir + "/" + name;
    if (!QDir().mkpath(QFileInfo(path).path()) || !img.save(path, "PNG")) {
        fprintf(stderr, "qor-resgen: cannot write %s\n", qPrintable(path));
        return false;
    }
    g_written << name;
    return true;
}

bool CopyStyle(const QString &from, const QString &name) {
    const QString to = g_outDir + "/" + name;
    // QFile::copy refuses to overwrite, so a sheet left by an earlier build has to go first. The
    // result is ignored because a first build has nothing to remove.
    QFile::remove(to);
    if (!QFile::copy(from, to)) {
        fprintf(stderr, "qor-resgen: cannot copy %s\n", qPrintable(from));
        return false;
    }
    g_written << name;
    return true;
}

bool DrawAll() {
    // The &= below does not short-circuit: after one failure the remaining pictures are still
    // tried, and each failure prints its own line.
    bool ok = true;
    // Tray icons: the dark set for light panels, the light set for dark ones.
    struct Theme {
        const char *dir;
        QColor glyph;
    } themes[] = {{"dark", QColor(0x30, 0x30, 0x30)}, {"light", QColor(0xf4, 0xf4, 0xf4)}};
    for (const Theme &t : themes) {
        const QString base = QString("Images/tray-icons/%1/").arg(t.dir);
        ok &= Save(StatusImage(64, kGreen, t.glyph, Mark::Check), base + "connected.png");
        ok &= Save(StatusImage(64, kGrey, t.glyph, Mark::None), base + "not_connected.png");
        ok &= Save(StatusImage(64, kRed, t.glyph, Mark::Cross), base + "error.png");
        // File numbers run from 1 to 20 without padding, while the arc steps run from 0 to 19.
        for (int i = 1; i <= 20; ++i)
            ok &= Save(StatusImage(64, kAmber, t.glyph, Mark::None, i - 1, 20),
                       base + QString("connecting/frame_%1.png").arg(i));
    }
    const QString large = "Images/vq-large-images/";
    ok &= Save(StatusImage(200, kGreen, Qt::white, Mark::Check), large + "vq-connected-200.png");
    ok &= Save(StatusImage(200, kGrey, Qt::white, Mark::None), large + "vq-not-connected-200.png");
    ok &= Save(StatusImage(200, kBlue, Qt::white, Mark::Dot), large + "vq-internal-200.png");
    ok &= Save(StatusImage(200, kRed, Qt::white, Mark::Cross), large + "vq-connection-failed-200.png");
    ok &= Save(StatusImage(200, kBlue, Qt::white, Mark::Check), large + "vq-MFASign.png");
    ok &= Save(StatusImage(200, kAmber, Qt::white, Mark::Bang), large + "vq-warning-200.png");
    // These frames count from 0 and are padded to two digits: i = 7 gives vq-animation_00007.png.
    for (int i = 0; i < 24; ++i)
        ok &= Save(StatusImage(200, kAmber, Qt::white, Mark::None, i, 24),
                   large + QString("connecting-200-frames/vq-animation_000%1.png").arg(i, 2, 10, QChar('0')));
    const QString small = "Images/vq-images/";
    ok &= Save(MenuIcon(24, QColor(0x46, 0x46, 0x46)), small + "icon-menu.png");
    ok &= Save(MenuIcon(24, kBlue), small + "icon-menu-pressed.png");
    ok &= Save(MenuIcon(24, QColor(0xb1, 0xb5, 0xb7)), small + "icon-menu-disabled.png");
    ok &= Save(StatusImage(64, kRed, Qt::white, Mark::Cross), small + "Failed.png");
    ok &= Save(StatusImage(64, kGreen, Qt::white, Mark::Check), small + "Success.png");
    return ok;
}

// Must run after all files are saved, as it writes out what g_written holds by then. rcc resolves
// the names against the list's own folder, which is g_outDir, and with the prefix "/" the same
// name becomes the resource path, such as :/primary_style.qss.
bool WriteQrc() {
    QFile f(g_outDir + "/qorvqui.qrc");
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&f);
    out << "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
    for (const QString &name : g_written)
        out << "  <file>" << name << "</file>\n";
    out << "</qresource>\n</RCC>\n";
    return out.status() == QTextStream::Ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: qor-resgen OUTDIR PRIMARY.qss SECONDARY.qss\n");
        return 2;
    }
    // Has to be set before QGuiApplication is made, which picks its platform plugin then. The
    // offscreen plugin needs no display; a value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A build has no login session: a private runtime folder keeps Qt from
    // warning and from falling back to a shared path.
    QTemporaryDir runtime;
    // The folder object is declared before app, so it is destroyed after it and the folder
    // outlasts Qt's use of it.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QGuiApplication app(argc, argv);
    g_outDir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(g_outDir))
        return 1;
    bool ok = DrawAll();
    ok &= CopyStyle(QString::fromLocal8Bit(argv[2]), "primary_style.qss");
    ok &= CopyStyle(QString::fromLocal8Bit(argv[3]), "secondary_style.qss");
    // The list is skipped when any picture or sheet failed, so a run that fails there writes no
    // new list naming an incomplete set.
    if (!ok || !WriteQrc()) {
        fprintf(stderr, "qor-resgen: failed\n");
        return 1;
    }
    // Reaching this point means both sheets were copied, hence the 2 taken off: 83 names give 81
    // images.
    printf("qor-resgen: %d images and 2 style sheets in %s\n", static_cast<int>(g_written.size()) - 2,
           qPrintable(g_outDir));
    return 0;
}
