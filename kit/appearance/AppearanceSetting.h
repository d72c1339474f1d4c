// The stored appearance mode: the "appearance" setting as an observable value.
#ifndef QV_KIT_APPEARANCESETTING_H
#define QV_KIT_APPEARANCESETTING_H

#include <QObject>

#include "AppAppearance.h"

namespace quorvane {

class SettingsStore;

// Holds the mode the user chose ("system" while the key is absent or holds an
// unknown text). Bound to a settings store, it reads the key once and writes
// every change back at once. It only stores the choice: putting it into force is
// AppearanceTransition's job (see AppearanceTransition::follow). Main thread.
class AppearanceSetting : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kKey = "appearance";

    // The setting of the application, made on first use, bound to no store.
    static AppearanceSetting& shared();
    explicit AppearanceSetting(QObject* parent = nullptr);

    // Reads the mode from `store` (announcing a change) and writes every later
    // change to it. The store must outlive the binding; null unbinds.
    void bindToStore(SettingsStore* store);

    AppAppearance mode() const { return mode_; }
    void setMode(AppAppearance mode);

  signals:
    void modeChanged(quorvane::AppAppearance mode);

  private:
    SettingsStore* store_ = nullptr;
    AppAppearance mode_ = AppAppearance::system;
};

}  // namespace quorvane

#endif
