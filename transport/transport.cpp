/*
 * Delivers one event to the registered listeners, looking each up in the live list before
 * dereferencing it.
 */
#include "transport/transport.h"

#include <algorithm>

namespace orvel6 {

void Transport::notifyListeners(const std::function<void(Listener&)>& call) {
    const std::vector<Listener*> copy = listeners;
    for (Listener* l : copy) {
        if (std::find(listeners.begin(), listeners.end(), l) != listeners.end()) call(*l);
    }
}

}  // namespace orvel6
