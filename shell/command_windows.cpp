/*
 * Keeps one program-wide map from a window's class name to its entry; registration, removal and
 * lookup go through it.
 */
#include "shell/command_windows.h"

#include <map>

namespace ostrel {

namespace {

std::map<QString, TCommandWindow>& Registry() {
    // Built on the first call, so a registration made during static initialisation finds the map
    // ready.
    static std::map<QString, TCommandWindow> registry;
    return registry;
}

}  // namespace

void RegisterCommandWindow(const QString& className, TCommandWindow window) {
    Registry()[className] = std::move(window);
}

void UnregisterCommandWindow(const QString& className) { Registry().erase(className); }

const TCommandWindow* FindCommandWindow(const QString& className) {
    auto it = Registry().find(className);
    return it == Registry().end() ? nullptr : &it->second;
}

QStringList RegisteredCommandWindows() {
    QStringList names;
    for (const auto& entry : Registry()) names << entry.first;
    return names;
}

}  // namespace ostrel
