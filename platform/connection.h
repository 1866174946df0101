// The connection component: something that connects (a database) and that
// datasets and other clients register with, so they hear about connecting and
// disconnecting and can be closed with it.
#pragma once

#include <functional>
#include <vector>

#include "platform/component.h"

namespace ostrel {

class TDataSet;

// Told when the connection connects (true) or disconnects (false).
using TConnectChangeEvent = std::function<void(TObject* Sender, bool Connecting)>;

class TCustomConnection : public TComponent {
public:
    explicit TCustomConnection(TComponent* AOwner) : TComponent(AOwner) {}
    ~TCustomConnection() override;

    bool Connected() { return GetConnected(); }
    // Connects (BeforeConnect, DoConnect, clients told, AfterConnect) or
    // disconnects (BeforeDisconnect, clients told, DoDisconnect,
    // AfterDisconnect). While loading, the value is only remembered for Loaded.
    void SetConnected(bool Value);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }

    // Registers a client; datasets are listed in DataSets. Event, when given, is
    // called on connect and disconnect.
    void RegisterClient(TObject* Client, TConnectChangeEvent Event = nullptr);
    void UnRegisterClient(TObject* Client);
    int DataSetCount() const { return static_cast<int>(dataSets_.size()); }
    // The Index-th registered dataset, in registration order.
    TDataSet* DataSets(int Index) const;

    TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

protected:
    virtual void DoConnect() {}
    virtual void DoDisconnect() {}
    virtual bool GetConnected() { return false; }
    void SendConnectEvent(bool Connecting);
    void Loaded() override;
    bool StreamedConnected() const { return streamedConnected_; }

private:
    struct Client {
        TObject* object;             // the registered client
        TConnectChangeEvent event;   // its connect notification, if any
    };
    std::vector<Client> clients_;    // every client, in registration order
    std::vector<TDataSet*> dataSets_;// the clients that are datasets
    bool streamedConnected_ = false; // Connected remembered while loading
};

}  // namespace ostrel
