/*
 * Maps each operation to the status text shown while it runs, and tells the window's own refreshes
 * apart from the user's operations. Operations the user sees as the same thing share one text. The
 * worker relies on isBackground to decide which operation gives way.
 */
#include "mpOperation.h"

const char* describe(TMPOperation _op) {
    switch (_op) {
    case TMPOperation::startUp:
        return "Starting up";
    case TMPOperation::registerClient:
        return "Registering";
    case TMPOperation::unlockFiles:
        return "Opening your files";
    case TMPOperation::reloadDrops:
    case TMPOperation::refreshMarkers:
        return "Refreshing drops";
    case TMPOperation::openDrop:
    case TMPOperation::reloadMessages:
        return "Reading messages";
    case TMPOperation::postMessage:
        return "Posting";
    case TMPOperation::createDrop:
        return "Creating the drop";
    case TMPOperation::prepareShare:
    case TMPOperation::chooseShareDrop:
        return "Preparing to share";
    case TMPOperation::createInvite:
        return "Creating the invite";
    case TMPOperation::importText:
    case TMPOperation::importSearchHit:
        return "Importing";
    case TMPOperation::search:
        return "Searching";
    case TMPOperation::askRemoval:
        return "Asking the service";
    case TMPOperation::removeDrop:
        return "Removing the drop";
    case TMPOperation::openSettings:
        return "Reading the settings";
    case TMPOperation::chooseStyle:
        return "Choosing the style";
    case TMPOperation::saveSettings:
        return "Saving the settings";
    case TMPOperation::refreshInBackground:
    case TMPOperation::readInBackground:
        return "Checking for new messages";
    }
    // Reached only for a value that matches no enumerator, such as one cast from an out-of-range
    // int.
    return "Working";
}

// Exactly these two are background. A running one of them is cancelled when a user's operation
// arrives, and they themselves never displace anything.
bool isBackground(TMPOperation _op) {
    return _op == TMPOperation::refreshInBackground || _op == TMPOperation::readInBackground;
}
