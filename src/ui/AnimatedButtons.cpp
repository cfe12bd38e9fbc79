/*
 * Renders SVG icons for toolbar buttons and animates them while the pointer is over them. Enter
 * and leave events call start_animation, which runs one of two property animations; each step
 * writes icon_size or pulse_scale through the button's setters, and these ask for a repaint. A
 * step of icon_size also fetches a pixmap for the new edge, from the cache where it can, while a
 * step of pulse_scale only changes how paintEvent draws the present one. The constructor has to
 * create the renderer and both animations before anything else uses them, since most of the code
 * doesn't check those pointers.
 */
#include "ui/AnimatedButtons.h"

#include <QEasingCurve>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>

QString animation_state_text(AnimationState state)
{
    switch (state) {
    case AnimationState::NONE: return QStringLiteral("None");
    case AnimationState::SCALE: return QStringLiteral("Scale");
    case AnimationState::PULSE: return QStringLiteral("Pulse");
    }
    // Reached only by a value outside the enumeration, which gives a null string; without a
    // default case, compilers can warn of an enumerator left out above.
    return {};
}

// ---- AnimatedButtonBase ------------------------------------------------------

void AnimatedButtonBase::_setup_animations()
{
    scale_animation->setDuration(150);
    scale_animation->setEasingCurve(QEasingCurve::InOutQuad);
    pulse_animation->setDuration(100);
    pulse_animation->setEasingCurve(QEasingCurve::InOutSine);
}

void AnimatedButtonBase::start_animation(bool enter)
{
    if (!button().isEnabled() || current_animation_type == AnimationState::NONE) return;

    // Both are stopped, whichever effect is chosen, because current_animation_type may have
    // changed since the last hover.
    scale_animation->stop();
    pulse_animation->stop();

    if (current_animation_type == AnimationState::SCALE) {
        // Starts from the present value, not from an end point, so a reversal midway doesn't jump:
        // if the pointer leaves at edge 35, the icon shrinks from 35 to 32.
        scale_animation->setStartValue(current_size);
        scale_animation->setEndValue(enter ? hover_size : normal_size);
        scale_animation->start();
    } else if (current_animation_type == AnimationState::PULSE) {
        pulse_animation->setStartValue(_pulse_scale);
        pulse_animation->setEndValue(enter ? 1.1 : 1.0);
        pulse_animation->start();
    }
}

void AnimatedButtonBase::update_icon(int size)
{
    const QPixmap pixmap = render_icon(size, !button().isEnabled());
    // Leaves both the icon and its size as they were.
    if (pixmap.isNull()) return;
    button().setIcon(QIcon(pixmap));
    button().setIconSize(QSize(size, size));
}

QPixmap AnimatedButtonBase::render_icon(double size, bool disabled)
{
    const int edge = int(size);
    const CacheKey cache_key{edge, disabled};
    if (const auto cached = pixmap_cache.find(cache_key); cached != pixmap_cache.end()) return cached->second;
    if (!svg_renderer || !svg_renderer->isValid()) return {};

    try {
        const double device_pixel_ratio = button().devicePixelRatio();
        // Twice the screen's density: an edge of 32 at a ratio of 1.5 gives 96 pixels, and the
        // ratio of 3 set below makes that 32 logical pixels again.
        const int actual_size = int(edge * device_pixel_ratio * 2);
        QPixmap pixmap(actual_size, actual_size);
        // A new pixmap has undefined content, and the SVG need not cover all of it.
        pixmap.fill(Qt::transparent);

        QPainter painter;
        // Fails for a pixmap without area, as an edge of 0 makes. Failures aren't cached, so the
        // next call tries again.
        if (!painter.begin(&pixmap)) return {};
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::TextAntialiasing);
        if (disabled) painter.setOpacity(0.3);
        svg_renderer->render(&painter, QRectF(0, 0, actual_size, actual_size));
        painter.end();

        // Set only after painting: with the ratio in place earlier, the painter would count in
        // logical pixels and the rectangle of actual_size would reach far beyond the pixmap.
        pixmap.setDevicePixelRatio(device_pixel_ratio * 2);
        pixmap_cache.emplace(cache_key, pixmap);
        return pixmap;
    } catch (const std::exception& error) {
        std::cout << "Error rendering icon: " << error.what() << std::endl;
        return {};
    }
}

// ---- AnimatedToolBarButton ------------------------------------------------------

AnimatedToolBarButton::AnimatedToolBarButton(const QString& svg_data, const QString& name, int normal,
                                             int hover)
    : QToolButton(nullptr)
{
    normal_size = normal;
    hover_size = hover;
    current_size = normal_size;
    _pulse_scale = 1.0;
    svg_renderer = new QSvgRenderer(svg_data.toUtf8(), this);
    // The names must match the Q_PROPERTY declarations exactly; they are resolved at run time, so
    // the compiler won't notice a mismatch.
    scale_animation = new QPropertyAnimation(this, "icon_size", this);
    pulse_animation = new QPropertyAnimation(this, "pulse_scale", this);
    current_animation_type = AnimationState::PULSE;
    _setup_animations();
    pixmap_cache.clear();

    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setText(name);
    setIconSize(QSize(normal_size, normal_size));

    const int text_height = QFontMetrics(font()).height();
    // Sized for the enlarged icon from the start, so hovering never moves the toolbar's layout.
    // With the default hover_size of 38 the width is max(62, 80) = 80.
    setFixedSize(std::max(hover_size + 24, 80), hover_size + text_height + 16);

    // Needs svg_renderer, and calls button(), which is pure virtual in the base and so can't be
    // reached from that class's own constructor.
    update_icon(normal_size);
    setMouseTracking(true);
}

void AnimatedToolBarButton::set_icon_size(int size)
{
    // Changes even if no pixmap can be made; paintEvent then lays out the old icon for the new
    // edge.
    current_size = size;
    update_icon(size);
    update();
}

void AnimatedToolBarButton::set_pulse_scale(double scale)
{
    _pulse_scale = scale;
    update();
}

void AnimatedToolBarButton::enterEvent(QEnterEvent* event)
{
    start_animation(true);
    QToolButton::enterEvent(event);
}

void AnimatedToolBarButton::leaveEvent(QEvent* event)
{
    start_animation(false);
    QToolButton::leaveEvent(event);
}

// A button that a command disabled while the pointer enlarged its icon gets
// no leave animation; when it is enabled again away from the pointer it comes
// back at rest size rather than still enlarged.
void AnimatedToolBarButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    // With the pointer still over the button nothing is reset, and the coming leave event animates
    // it back.
    if (event->type() == QEvent::EnabledChange && isEnabled() && !underMouse()) settle_to_rest();
}

void AnimatedToolBarButton::settle_to_rest()
{
    // Stopped first, as a running animation would overwrite the rest values at its next step.
    scale_animation->stop();
    pulse_animation->stop();
    if (_pulse_scale != 1.0) set_pulse_scale(1.0);
    if (current_size != normal_size) set_icon_size(normal_size);
}

void AnimatedToolBarButton::paintEvent(QPaintEvent*)
{
    // Draws the entire button without calling QToolButton's painting, so no style frame or
    // background appears.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const QRect area(0, 0, width(), height());
    const int text_height = QFontMetrics(font()).height();

    const int edge = current_size;
    // Centred in the space above the caption. With a text height of 16 the default button is 80 by
    // 70, so edge 32 starts at (24, 11); edge 38 starts at y = 8 and ends at 46, just where the
    // caption begins.
    const QRect icon_rect((area.width() - edge) / 2, (area.height() - text_height - edge) / 2, edge, edge);

    if (!isEnabled()) painter.setOpacity(0.5);

    const QIcon shown = icon();
    if (current_animation_type == AnimationState::PULSE && isEnabled()) {
        painter.save();
        const QPoint centre = icon_rect.center();
        // Moves the origin to the icon's centre and back around the scaling, so the centre stays
        // in place.
        painter.translate(centre);
        painter.scale(_pulse_scale, _pulse_scale);
        painter.translate(-centre);
        if (!shown.isNull()) {
            const double grow = std::floor(edge * (_pulse_scale - 1) / 2);
            const QRect scaled_rect(int(icon_rect.left() - grow), int(icon_rect.top() - grow),
                                    int(edge * _pulse_scale), int(edge * _pulse_scale));
            shown.paint(&painter, scaled_rect, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
        }
        // Drops the scaling, which must not reach the caption.
        painter.restore();
    } else if (!shown.isNull()) {
        // Drawn in Normal mode even when disabled, because the opacity set above does the fading.
        shown.paint(&painter, icon_rect, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    }

    const QRect text_rect(area.left(), area.height() - text_height - 8, area.width(), text_height);
    painter.setPen(isEnabled() ? QColor(0, 0, 0) : QColor(128, 128, 128));
    // Undoes the fading of a disabled icon; the caption shows its state by the grey pen alone.
    painter.setOpacity(1.0);
    painter.drawText(text_rect, Qt::AlignHCenter | Qt::AlignTop, text());
    painter.end();
}
