// The accessibility preferences the desktop hands over.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "AccessibilityPreferences.h"

using quorvane::AccessibilityPreferences;

TEST(AccessibilityPreferences, FromDesktop) {
    // The rows also fix precedence: "off" in the variable wins over a GTK file that turns
    // animations off. An unknown word such as "maybe", or an empty value, turns nothing on.
    const struct {
        std::map<std::string, QString> env;
        QString gtk;
        bool motion, transparency;
    } cases[] = {
        {{}, "", false, false},
        {{}, "[Settings]\ngtk-enable-animations=false\n", true, false},
        {{}, "[Settings]\ngtk-enable-animations = 0\n", true, false},
        {{}, "[Settings]\ngtk-enable-animations=true\n", false, false},
        {{{"QUORVANE_REDUCE_MOTION", "1"}}, "", true, false},
        {{{"QUORVANE_REDUCE_MOTION", "off"}}, "gtk-enable-animations=false", false, false},
        {{{"QUORVANE_REDUCE_TRANSPARENCY", "yes"}}, "", false, true},
        {{{"QUORVANE_REDUCE_TRANSPARENCY", "maybe"}, {"QUORVANE_REDUCE_MOTION", ""}}, "", false, false},
    };
    for (const auto& c : cases) {
        // An unset variable is given as a null QString, which stays distinct from one that is set
        // but empty.
        const auto env = [&](const char* name) {
            const auto it = c.env.find(name);
            return it == c.env.end() ? QString() : it->second;
        };
        const auto v = AccessibilityPreferences::fromDesktop(env, c.gtk);
        EXPECT_EQ(v.reduceMotion, c.motion) << c.gtk.toStdString();
        EXPECT_EQ(v.reduceTransparency, c.transparency) << c.gtk.toStdString();
    }
}

TEST(AccessibilityPreferences, ChangesAreAnnouncedOnce) {
    auto& prefs = AccessibilityPreferences::shared();
    const auto saved = prefs.values();
    // The reset comes before the connection, so it is not counted.
    prefs.setValues({});
    int changes = 0;
    const auto c = QObject::connect(&prefs, &AccessibilityPreferences::changed, [&] { ++changes; });
    prefs.setReduceMotion(true);
    prefs.setReduceMotion(true);
    prefs.setReduceTransparency(true);
    // Three calls make two announcements, because the second setReduceMotion(true) changes
    // nothing.
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(prefs.reduceMotion());
    EXPECT_TRUE(prefs.reduceTransparency());
    // The lambda refers to a local counter while the preferences object is shared and outlives the
    // test, so it is disconnected before the values are put back.
    QObject::disconnect(c);
    prefs.setValues(saved);
}
