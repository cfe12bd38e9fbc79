// The animated toolbar buttons, the built-in icons and the compiled-in
// application icon. Runs at a device pixel ratio of 2, where the icons must
// stay sharp.
#include "ui/AnimatedButtons.h"

#include <QDataStream>
#include <QEnterEvent>
#include <QFile>
#include <QResource>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QPropertyAnimation>
#include <QSvgRenderer>
#include <QtEndian>
#include <QtTest>

namespace {

// Opens the button's protected state to the tests.
class ProbedButton : public AnimatedToolBarButton {
public:
    using AnimatedToolBarButton::AnimatedToolBarButton;
    using AnimatedButtonBase::pixmap_cache;
    using AnimatedButtonBase::pulse_animation;
    using AnimatedButtonBase::render_icon;
    using AnimatedButtonBase::scale_animation;
    using AnimatedButtonBase::start_animation;
    using AnimatedButtonBase::update_icon;
};

// The path covers the whole view box, from (0, -960) to (960, 0), so every point inside the
// rendered icon is opaque black and a test may sample it anywhere.
const QString kSquare = QStringLiteral(
    "<svg xmlns=\"http://www.w3.org/2000/svg\" height=\"40px\" viewBox=\"0 -960 960 960\" width=\"40px\" "
    "fill=\"#000000\"><path d=\"M0 -960L960 -960L960 0L0 0Z\"/></svg>");

// The darkest grey level inside a rectangle of a grabbed image.
int darkest(const QImage& image, const QRect& area)
{
    // Starting from white means the result can only fall. QRect's right() and bottom() are the
    // last pixels inside the rectangle, hence the <= in both loops.
    int level = 255;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) level = std::min(level, qGray(image.pixel(x, y)));
    return level;
}

// At a pixel ratio of 2 the grab has twice the widget's width and height. Resetting the ratio
// changes only the image's metadata, so callers must give coordinates in device pixels.
QImage grab_at_device_pixels(QWidget& widget)
{
    QImage image = widget.grab().toImage();
    image.setDevicePixelRatio(1.0);
    return image;
}

}  // namespace

// Qt Test runs each private slot as a test of its own. The class has no fields, so a slot builds
// what it needs and does not depend on what an earlier one left behind.
class ToolbarWidgetsTest : public QObject {
    Q_OBJECT

private slots:
    void every_icon_has_the_common_form_and_loads()
    {
        const QStringList keys{"new_iso", "open_iso", "save_iso", "close_iso", "edit_iso",
                               "extract", "add_file", "add_folder", "create_folder", "properties",
                               "delete", "add", "help", "about", "about_backup"};
        // The list is not alphabetical, so a container that sorts its keys would fail here even
        // with the right entries.
        QCOMPARE(ICONS.keys(), keys);  // in this order
        for (const QString& key : keys) {
            QVERIFY2(ICONS.contains(key), qPrintable(key));
            const QString svg = ICONS.value(key);
            const QString size = (key == "about" || key == "about_backup") ? "24px" : "40px";
            // A single arg() call fills both places marked %1, so height and width have to carry
            // the same value.
            const QString head = QString("<svg xmlns=\"http://www.w3.org/2000/svg\" height=\"%1\" "
                                         "viewBox=\"0 -960 960 960\" width=\"%1\" fill=\"#000000\"><path d=\"")
                                     .arg(size);
            QVERIFY2(svg.startsWith(head), qPrintable(key));
            QVERIFY2(svg.endsWith("\"/></svg>"), qPrintable(key));
            // The head checked above already holds one path element, so this rules out a second
            // one further on.
            QCOMPARE(svg.count("<path"), 1);
            QVERIFY2(QSvgRenderer(svg.toUtf8()).isValid(), qPrintable(key));
        }
    }

    void constructed_button_has_its_sizes_and_an_icon_rendered_once()
    {
        ProbedButton button(ICONS.value("about"), "About");
        const int text_height = QFontMetrics(button.font()).height();
        // The height follows the font: a caption 15 pixels high, for example, gives 38 + 15 + 16 =
        // 69.
        QCOMPARE(button.size(), QSize(80, 38 + text_height + 16));
        QCOMPARE(button.text(), QString("About"));
        QCOMPARE(button.toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QCOMPARE(button.current_animation_type, AnimationState::PULSE);
        QCOMPARE(button.icon_size(), 32);
        QCOMPARE(button.pulse_scale(), 1.0);
        QVERIFY(!button.icon().isNull());
        // One entry means that construction rendered the enabled look only; the faded one is not
        // prepared in advance.
        QCOMPARE(button.pixmap_cache.size(), std::size_t(1));

        ProbedButton wide(kSquare, "Wide", 32, 60);
        QCOMPARE(wide.width(), 84);
    }

    void rendering_is_cached_per_edge_and_state_at_twice_the_pixel_density()
    {
        // The pixel counts below hold only at this ratio, which main() sets up.
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
        ProbedButton button(kSquare, "Square");
        const QPixmap first = button.render_icon(32);
        // An edge of 32 is doubled for the screen and doubled once more for spare detail: 32 * 2 *
        // 2 = 128. With a ratio of 4 the pixmap still measures 32 logical pixels.
        QCOMPARE(first.size(), QSize(128, 128));
        QCOMPARE(first.devicePixelRatio(), 4.0);
        // Equal cache keys mean both pixmaps share the same data, so the second call rendered
        // nothing.
        QCOMPARE(button.render_icon(32).cacheKey(), first.cacheKey());
        // A fractional edge is cut off, not rounded: 32.9 finds the entry for 32, where rounding
        // would ask for 33.
        QCOMPARE(button.render_icon(32.9).cacheKey(), first.cacheKey());

        const QPixmap faded = button.render_icon(32, true);
        QVERIFY(faded.cacheKey() != first.cacheKey());
        QCOMPARE(button.pixmap_cache.size(), std::size_t(2));
        // The disabled look is the same black drawing at 30 % opacity.
        QCOMPARE(qAlpha(first.toImage().pixel(64, 64)), 255);
        // 30 % of 255 is 76.5, so either neighbouring whole number is accepted.
        QVERIFY(qAbs(qAlpha(faded.toImage().pixel(64, 64)) - 77) <= 1);
        // The colour itself stays black; only the alpha value drops, so the fading works over any
        // background.
        QCOMPARE(qGray(faded.toImage().pixel(64, 64)), 0);
    }

    void a_drawing_that_does_not_load_gives_no_icon_and_only_the_caption()
    {
        ProbedButton button("<svg", "Broken");
        QVERIFY(button.icon().isNull());
        QVERIFY(button.render_icon(32).isNull());
        // A failed rendering leaves no entry, so an empty pixmap is never served from the cache
        // later.
        QVERIFY(button.pixmap_cache.empty());
        button.update_icon(40);
        QVERIFY(button.icon().isNull());
        QVERIFY(!button.grab().isNull());  // paints (the caption) without an icon
    }

    void writing_icon_size_renders_at_that_edge_and_keeps_the_widget_size()
    {
        ProbedButton button(kSquare, "Square");
        const QSize size = button.size();
        // Writing through the property system takes the same way as a property animation does, so
        // this also covers the property's declaration and its setter.
        button.setProperty("icon_size", 40);
        QCOMPARE(button.icon_size(), 40);
        QCOMPARE(button.iconSize(), QSize(40, 40));
        // The key is the edge together with the disabled flag; false stands for the enabled look.
        QVERIFY(button.pixmap_cache.count({40, false}) == 1);
        QCOMPARE(button.size(), size);
    }

    void hovering_pulses_the_icon_and_leaving_brings_it_back()
    {
        ProbedButton button(kSquare, "Square");
        // The event is made by hand and sent directly. sendEvent() returns after the handler has
        // run, so the animation can be examined at once and no real pointer is involved.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&button, &enter);
        QCOMPARE(button.pulse_animation->state(), QAbstractAnimation::Running);
        QCOMPARE(button.pulse_animation->duration(), 100);
        QCOMPARE(button.pulse_animation->endValue().toDouble(), 1.1);
        // The animation needs a running event loop; QTRY_COMPARE keeps one going until the value
        // arrives or its time limit passes.
        QTRY_COMPARE(button.pulse_scale(), 1.1);

        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&button, &leave);
        QCOMPARE(button.pulse_animation->startValue().toDouble(), 1.1);
        QTRY_COMPARE(button.pulse_scale(), 1.0);
    }

    void leaving_half_way_runs_back_from_the_value_reached()
    {
        ProbedButton button(kSquare, "Square");
        button.start_animation(true);
        // Jumping to half of the 100 ms without entering the event loop keeps the test independent
        // of the machine's speed.
        button.pulse_animation->setCurrentTime(50);  // the pointer leaves 50 ms in
        button.start_animation(false);
        const double from = button.pulse_animation->startValue().toDouble();
        // Only an open range is required, because the exact value at 50 ms depends on the easing
        // curve.
        QVERIFY2(from > 1.0 && from < 1.1, qPrintable(QString::number(from)));
        QCOMPARE(button.pulse_animation->endValue().toDouble(), 1.0);
        // The way back takes the full duration even though less than the full distance is left.
        QCOMPARE(button.pulse_animation->duration(), 100);
    }

    void scale_effect_grows_the_rendered_icon()
    {
        ProbedButton button(kSquare, "Square");
        button.current_animation_type = AnimationState::SCALE;
        button.start_animation(true);
        QCOMPARE(button.scale_animation->duration(), 150);
        QCOMPARE(button.scale_animation->startValue().toInt(), 32);
        QCOMPARE(button.scale_animation->endValue().toInt(), 38);
        QTRY_COMPARE(button.icon_size(), 38);
        // The growth is a real rendering at the larger edge, which leaves its own cache entry, and
        // not a stretched copy of the 32 pixel one.
        QVERIFY(button.pixmap_cache.count({38, false}) == 1);
    }

    void disabled_button_and_effect_none_do_not_animate()
    {
        ProbedButton button(kSquare, "Square");
        button.start_animation(true);
        button.setEnabled(false);
        button.start_animation(false);  // ignored: the running pulse goes on to its end value
        QTRY_COMPARE(button.pulse_scale(), 1.1);
        // With the pulse finished, a return wrongly started by this call would show as a running
        // animation, which the earlier pulse could have hidden.
        button.start_animation(false);
        QCOMPARE(button.pulse_animation->state(), QAbstractAnimation::Stopped);
        QCOMPARE(button.pulse_scale(), 1.1);

        ProbedButton still(kSquare, "Still");
        still.current_animation_type = AnimationState::NONE;
        still.start_animation(true);
        QCOMPARE(still.pulse_animation->state(), QAbstractAnimation::Stopped);
        QCOMPARE(still.scale_animation->state(), QAbstractAnimation::Stopped);
    }

    void enabling_away_from_the_pointer_returns_to_rest()
    {
        ProbedButton button(kSquare, "Square");
        // Setting the scale directly gives the hovered look without an animation or a pointer over
        // the button.
        button.set_pulse_scale(1.1);
        button.setEnabled(false);
        QCOMPARE(button.pulse_scale(), 1.1);
        button.setEnabled(true);
        // A plain comparison suffices because the reset is immediate; no event loop runs between
        // enabling and this check.
        QCOMPARE(button.pulse_scale(), 1.0);
    }

    void disabled_button_paints_faded_icon_and_grey_caption()
    {
        ProbedButton button(kSquare, "Square");
        const int text_height = QFontMetrics(button.font()).height();
        const int dpr = 2;
        // The icon is centred: (80 - 32) / 2 = 24 logical pixels from the left, and (54 - 32) / 2
        // = 11 from the top, as the height without the caption is 54. Of its 64 device pixels, 8
        // are left out on each side, so that smoothed edges do not count.
        const QRect icon_area(24 * dpr + 8, ((button.height() - text_height - 32) / 2) * dpr + 8, 48, 48);
        // The caption strip ends 8 logical pixels above the lower edge and spans the full width,
        // so the caption's own width does not matter.
        const QRect caption_area(0, (button.height() - text_height - 8) * dpr, button.width() * dpr,
                                 text_height * dpr);

        const QImage enabled = grab_at_device_pixels(button);
        QVERIFY(darkest(enabled, icon_area) < 10);
        QVERIFY(darkest(enabled, caption_area) < 60);

        button.setEnabled(false);
        const QImage disabled = grab_at_device_pixels(button);
        // Two bounds are needed: above 90 it is no longer the enabled black, and below 160 it is
        // still far from white.
        QVERIFY(darkest(disabled, icon_area) > 90);
        QVERIFY(darkest(disabled, icon_area) < 160);
        QVERIFY(darkest(disabled, caption_area) >= 120);

        // Enabled again it looks as before, without rendering anew.
        button.setEnabled(true);
        QCOMPARE(grab_at_device_pixels(button), enabled);
        // The single entry shows that painting the disabled look left no faded rendering in the
        // cache.
        QCOMPARE(button.pixmap_cache.size(), std::size_t(1));
    }

    void pulse_at_rest_paints_the_same_pixels_as_no_effect()
    {
        ProbedButton pulsing(kSquare, "Square");
        ProbedButton plain(kSquare, "Square");
        plain.current_animation_type = AnimationState::NONE;
        QCOMPARE(grab_at_device_pixels(pulsing), grab_at_device_pixels(plain));
        pulsing.set_pulse_scale(1.1);
        // This difference proves that the comparison above can fail, and so that the equality at
        // rest means something.
        QVERIFY(grab_at_device_pixels(pulsing) != grab_at_device_pixels(plain));
    }

    void application_icon_is_an_ico_with_six_sizes_largest_first()
    {
        QFile file(":/icons/main_icon");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray ico = file.readAll();
        // The 6-byte header and six 16-byte directory entries take 102 bytes. Checking this first
        // keeps the fixed reads below inside the data.
        QVERIFY(ico.size() > 6 + 6 * 16);
        const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(ico.constData() + at); };
        const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(ico.constData() + at); };
        // An ICO header holds a reserved zero, the type (1 for icons) and the number of images.
        QCOMPARE(u16(0), quint16(0));
        QCOMPARE(u16(2), quint16(1));
        QCOMPARE(u16(4), quint16(6));
        const int edges[] = {256, 128, 64, 48, 32, 16};
        quint32 expected_offset = 6 + 6 * 16;
        for (int i = 0; i < 6; ++i) {
            const int entry = 6 + 16 * i;
            // The width is a single byte, so 256 is stored as 0, which the remainder yields. The
            // cast to quint8 keeps 128 from turning negative.
            QCOMPARE(int(quint8(ico[entry])), edges[i] % 256);
            QCOMPARE(u16(entry + 4), quint16(1));
            QCOMPARE(u16(entry + 6), quint16(32));
            // Each entry gives its image's length at byte 8 and its offset at byte 12. The offsets
            // must follow on from 102 without gaps, in directory order.
            QCOMPARE(u32(entry + 12), expected_offset);
            const QByteArray image = ico.mid(int(expected_offset), int(u32(entry + 8)));
            if (i == 0) {
                QVERIFY(image.startsWith("\x89PNG"));
            } else {
                // The smaller images are bitmaps with a 40-byte header. Its height field counts
                // the colour rows and the mask rows together, so the 48 pixel image says 96.
                QCOMPARE(qFromLittleEndian<quint32>(image.constData()), quint32(40));
                QCOMPARE(qFromLittleEndian<qint32>(image.constData() + 8), qint32(2 * edges[i]));
            }
            expected_offset += u32(entry + 8);
        }
        // The last image must end where the file ends, with nothing after it.
        QCOMPARE(expected_offset, quint32(ico.size()));

        const QResource stored(":/icons/main_icon");
        // Stored uncompressed, the resource has the same size as the file read through QFile.
        QCOMPARE(stored.compressionAlgorithm(), QResource::NoCompression);
        QCOMPARE(stored.size(), qint64(ico.size()));

        QVERIFY(!QIcon(":/icons/main_icon").pixmap(64, 64).isNull());
        // Resource names are case-sensitive and must match in full, so only the exact spelling
        // without an extension may exist.
        for (const char* other : {":/icons/main_icon.ico", ":/icons/Main_Icon", ":/icons/MAIN_ICON"})
            QVERIFY2(!QFile::exists(other), other);
    }
};

int main(int argc, char** argv)
{
    // Qt reads this variable while the application object is being built, so it has to be set
    // before that.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    ToolbarWidgetsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "toolbar_widgets_test.moc"
