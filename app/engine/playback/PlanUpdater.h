#pragma once

#include "EditPlayer.h"
#include "../model/Edit.h"

namespace vexadaw::engine
{

/** Keeps a player's plan in step with an edit: on every (coalesced) change
    signal of the edit it compiles a plan with the options given, initialises
    its plug-ins (plug-ins already prepared at the same settings keep their
    state), hands it to the player and releases plans the player has left.

    Message thread only. The edit and the player must outlive the updater. */
class PlanUpdater : private Edit::Listener
{
public:
    PlanUpdater (Edit&, EditPlayer&, const PlanOptions&);
    ~PlanUpdater() override;

    /** Compiles and hands over a plan now (also done by the constructor). */
    void update();

    /** Plans compiled so far. */
    int getNumUpdates() const noexcept { return numUpdates; }

private:
    void editChanged (Edit&) override { update(); }

    Edit& edit;
    EditPlayer& player;
    PlanOptions options;
    int numUpdates = 0;
};

} // namespace vexadaw::engine
