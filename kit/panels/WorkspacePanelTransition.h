// How long a floating panel takes to show and to hide.
#ifndef QV_KIT_WORKSPACEPANELTRANSITION_H
#define QV_KIT_WORKSPACEPANELTRANSITION_H

namespace quorvane {

class WorkspacePanelTransition {
  public:
    WorkspacePanelTransition() = delete;
    // Seconds: 0.12 under reduce motion (showing or hiding); otherwise 0.16 hiding
    // and 0.22 showing. Showing eases out, hiding eases in.
    static double duration(bool hiding, bool reduceMotion);
};

}  // namespace quorvane

#endif
