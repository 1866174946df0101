/*
 * Switches a connection on or off and spreads the news to registered clients. SetConnected acts
 * only on a real change and runs its steps in a fixed order; an exception in one step leaves the
 * later ones unrun. The lists hold plain pointers that are not owned, so a client must unregister
 * before it is freed.
 */
#include "platform/connection.h"

#include <algorithm>

#include "platform/dataset.h"
#include "platform/db_error.h"

namespace ostrel {

TCustomConnection::~TCustomConnection() {
    // Subclasses disconnect in their own destructor; drop the client lists.
    clients_.clear();
    dataSets_.clear();
}

void TCustomConnection::SetConnected(bool Value) {
    if (IsLoading()) {
        streamedConnected_ = Value;
        return;
    }
    if (Value == GetConnected()) return;
    if (Value) {
        if (BeforeConnect) BeforeConnect(this);
        DoConnect();
        SendConnectEvent(true);
        if (AfterConnect) AfterConnect(this);
    } else {
        if (BeforeDisconnect) BeforeDisconnect(this);
        // Clients are told while the connection is still up, so they can use it to shut down.
        SendConnectEvent(false);
        DoDisconnect();
        if (AfterDisconnect) AfterDisconnect(this);
    }
}

void TCustomConnection::Loaded() {
    TComponent::Loaded();
    if (streamedConnected_) SetConnected(true);
}

void TCustomConnection::RegisterClient(TObject* Client, TConnectChangeEvent Event) {
    if (Client == nullptr) return;
    const auto known = std::find_if(clients_.begin(), clients_.end(),
                                    [Client](const auto& c) { return c.object == Client; });
    // A repeated registration is dropped together with its new Event; unregister first to change
    // the callback.
    if (known != clients_.end()) return;
    clients_.push_back({Client, std::move(Event)});
    if (auto* ds = dynamic_cast<TDataSet*>(Client)) dataSets_.push_back(ds);
}

void TCustomConnection::UnRegisterClient(TObject* Client) {
    clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                  [Client](const auto& c) { return c.object == Client; }),
                   clients_.end());
    dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), Client), dataSets_.end());
}

TDataSet* TCustomConnection::DataSets(int Index) const {
    if (Index < 0 || Index >= DataSetCount()) {
        throw EListError(FormatPrintf("List index out of bounds (%d)", Index));
    }
    return dataSets_[static_cast<std::size_t>(Index)];
}

void TCustomConnection::SendConnectEvent(bool Connecting) {
    // Iterates over a copy, because a callback may register or unregister clients and so change
    // clients_.
    const std::vector<Client> clients = clients_;
    for (const Client& c : clients) {
        if (c.event) c.event(this, Connecting);
    }
}

}  // namespace ostrel
