/*
 * Passes a listener's subscribing and unsubscribing on to its engine, and does nothing when that
 * is null.
 */
#include "engine/AboutToClose.h"

#include "engine/Synth.h"

void IAboutToCloseListener::Subscribe() {
    if (m_aboutToCloseEngine != nullptr) m_aboutToCloseEngine->AddAboutToCloseListener(this);
}

void IAboutToCloseListener::Unsubscribe() {
    if (m_aboutToCloseEngine != nullptr) m_aboutToCloseEngine->RemoveAboutToCloseListener(this);
}
