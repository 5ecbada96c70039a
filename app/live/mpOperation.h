// The operations the window asks of its session, named for what they do, and how the status bar says them.
#pragma once

#include "mpDrop.h"

#include <cstddef>
#include <optional>

enum class TMPOperation {
    startUp,
    registerClient,
    unlockFiles,
    reloadDrops,
    refreshMarkers,
    openDrop,
    reloadMessages,
    postMessage,
    createDrop,
    prepareShare,
    chooseShareDrop,
    createInvite,
    importText,
    search,
    importSearchHit,
    askRemoval,
    removeDrop,
    openSettings,
    chooseStyle,
    saveSettings,
    // Nobody asked for these: they show nothing while they run and give way to any of the above.
    refreshInBackground,
    readInBackground,
};

// What the status bar shows while the operation runs ("Refreshing drops" and so on).
const char* describe(TMPOperation _op);
// A refresh the window runs by itself: no status, no locked controls, cancelled by any user's action.
bool isBackground(TMPOperation _op);

// The drop list as the session holds it after an operation: copies, so that nothing on screen points
// into the worker's records.
struct TMPDropSnapshot {
    TDropList drops;
    std::optional<std::size_t> current; // index of the service client's current drop
};
