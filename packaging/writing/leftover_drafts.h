#pragma once

// A run that was killed, or whose machine lost power, leaves its draft
// beside the target. The next run into the folder removes each draft whose
// run is over: the target's lock, which the system released with the
// process, tells. A draft of the run's own target is over by definition
// (the run holds that lock itself). Set-aside old packages are no drafts
// and stay.

#include "packaging/target/target_lock.h"

#include <QList>
#include <QString>

struct LeftoverDraft {
    QString path;
    QString reason; // empty when removed; otherwise why it stays
};

// Every leftover draft of a run that is over in `folder`, with what became
// of it. `own` is the lock the calling run holds on its target.
QList<LeftoverDraft> remove_leftover_drafts(const QString& folder, const TargetLock& own);
