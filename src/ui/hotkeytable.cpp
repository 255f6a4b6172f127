/*
 * Looks up a pressed key's identifier in ids, which runs parallel to kHotKeyTable.
 */
#include "ui/hotkeytable.h"

QList<HotKeyAction> hotKeyActions(quint16 index, const HotKeyIds& ids, bool recordEnabled) {
    QList<HotKeyAction> actions;
    // A failed registration is stored as 0, so without this check 0 would match it.
    if (index == 0) return actions;
    for (size_t i = 0; i < kHotKeyTable.size(); ++i) {
        if (ids[i] != index) continue;
        const HotKeyAction action = kHotKeyTable[i].action;
        if (action == HotKeyAction::Record && !recordEnabled) continue;
        actions.append(action);
    }
    return actions;
}
