// The transparency percentage of the glass backdrop and its opacity curve.
#ifndef QV_KIT_GLASSTRANSPARENCY_H
#define QV_KIT_GLASSTRANSPARENCY_H

namespace quorvane {

class GlassTransparency {
  public:
    GlassTransparency() = delete;

    // The default of the "glassTransparency" setting and of restore-defaults.
    static constexpr double defaultPercent = 40.0;

    struct Opacities {
        double light;
        double dark;
    };
    // The wash's opacity in each look for a percentage t: (1, 1) for t below 0 or
    // not a number; a straight line from (1, 1) at 0 to (0.42, 0.52) at 40; a
    // straight line from there to (0, 0) at 100; (0, 0) for 100 and above,
    // infinity included.
    static Opacities opacities(double percent);
};

}  // namespace quorvane

#endif
