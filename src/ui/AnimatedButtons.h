// Toolbar buttons drawn from SVG documents, with a short hover animation.
//
// AnimatedButtonBase renders the SVG into a pixmap at twice the screen's
// pixel density, caches every rendering per (edge, disabled) and runs the two
// hover effects; AnimatedToolBarButton is the QToolButton that combines it,
// paints the icon with its caption under it and drives the animations from
// its enter and leave events.
#pragma once

#include "ui/SVGIcons.h"

#include <QPixmap>
#include <QToolButton>

#include <map>
#include <utility>

class QPropertyAnimation;
class QSvgRenderer;

// The hover effect of an animated button.
enum class AnimationState {
    NONE,   // no effect
    SCALE,  // the icon is rendered anew at an edge growing from normal_size to hover_size
    PULSE,  // the rendered icon is drawn scaled about its centre by pulse_scale
};

// "None", "Scale" or "Pulse".
QString animation_state_text(AnimationState state);

class AnimatedButtonBase {
public:
    virtual ~AnimatedButtonBase() = default;

    // The hover effect; read at every hover event and every paint.
    AnimationState current_animation_type = AnimationState::PULSE;

protected:
    using CacheKey = std::pair<int, bool>;  // (edge in pixels, disabled)

    // The button this mixin renders for and animates.
    virtual QToolButton& button() = 0;

    // Durations and easing curves of both animations.
    void _setup_animations();
    // Starts the hover effect towards the hovered (enter) or the rest state.
    // Does nothing for a disabled button or with AnimationState::NONE.
    void start_animation(bool enter = true);
    // Renders the icon at this edge for the present enabled state and
    // installs it as the button's icon; keeps the old icon when none can be made.
    void update_icon(int size);
    // The icon at this edge (truncated to whole pixels), faded when disabled;
    // a null pixmap when the SVG did not load or cannot be painted.
    QPixmap render_icon(double size, bool disabled = false);

    QSvgRenderer* svg_renderer = nullptr;       // child of the button
    std::map<CacheKey, QPixmap> pixmap_cache;   // only ever grows
    int normal_size = 32;
    int hover_size = 38;
    int current_size = 32;
    double _pulse_scale = 1.0;
    QPropertyAnimation* scale_animation = nullptr;  // on property "icon_size"
    QPropertyAnimation* pulse_animation = nullptr;  // on property "pulse_scale"
};

class AnimatedToolBarButton : public QToolButton, public AnimatedButtonBase {
    Q_OBJECT
    Q_PROPERTY(int icon_size READ icon_size WRITE set_icon_size)
    Q_PROPERTY(double pulse_scale READ pulse_scale WRITE set_pulse_scale)

public:
    // svg_data: the icon's SVG document; name: the caption under the icon.
    AnimatedToolBarButton(const QString& svg_data, const QString& name, int normal_size = 32,
                          int hover_size = 38);

    // The icon edge used for painting. Writing it renders the icon at that
    // edge; the button keeps its size.
    int icon_size() const { return current_size; }
    void set_icon_size(int size);

    // The pulse factor (1.0 at rest). Writing it only repaints.
    double pulse_scale() const { return _pulse_scale; }
    void set_pulse_scale(double scale);

protected:
    QToolButton& button() override { return *this; }

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void settle_to_rest();
};
