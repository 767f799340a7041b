// The server's end of one client's channel over the loopback, for the tests
// of either end of the channel.
#pragma once

#include <cstring>
#include <memory>

#include "net/netchan.h"
#include "server/sv_local.h"
#include "support/loopback.h"

namespace tw {

// Starts the channel layer with qport, empties both loopback queues, and
// sets up a client's record as a connect leaves it with that qport and
// challenge: the server's end of its channel open, its fragment queue empty.
inline std::unique_ptr<client_t> OpenServerChannel(int qport, int challenge) {
    Netchan_Init(qport);
    DrainLoop(NS_CLIENT);
    DrainLoop(NS_SERVER);
    auto cl = std::make_unique<client_t>();
    memset(cl.get(), 0, sizeof(client_t));
    cl->challenge = challenge;
    Netchan_Setup(NS_SERVER, &cl->netchan, Loopback(), qport);
    SV_Netchan_ClearQueue(cl.get());
    return cl;
}

// Frees what the client's fragment queue holds and empties both loopback
// queues.
inline void CloseServerChannel(client_t *cl) {
    SV_Netchan_ClearQueue(cl);
    DrainLoop(NS_CLIENT);
    DrainLoop(NS_SERVER);
}

}  // namespace tw
