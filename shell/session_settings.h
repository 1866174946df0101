// What creating the main window decides about the program's one engine session
// ("mySession") and the engine for the whole run. The data access components
// apply these values to the session and the engine component when they make
// them; until then they are the main window's record of the decisions.
#pragma once

#include <QString>

namespace ostrel {

struct TSessionSettings {
    bool remote = false;               // session type: local, or remote when a server is set
    bool pessimisticLocking = true;    // lock protocol
    int lockRetryCount = 15;           // record lock retries ...
    int lockWaitTime = 100;            // ... this many milliseconds apart
    int progressSteps = 20;
    QString privateDirectory;          // the private folder
    QString remoteAddress;             // the server's address (wins over the host)
    QString remoteHost;                // the server's host name
    int remotePort = 12005;
    QString remoteUser;                // from the settings file, default "Admin"
    QString remotePassword;            // from the settings file, default; never logged or shown
    bool remoteEncryption = false;
    int remoteCompression = 0;
    int remoteTimeout = 300;           // seconds
    bool remotePing = true;
    int remotePingInterval = 60;       // seconds
    bool remoteTrace = false;
};

// The engine component's tuning for this program.
struct TEngineTuning {
    bool filterRecordCounts = false;          // engine default true
    int maxTableIndexBufferSize = 196608;     // bytes; engine default 65536
    bool createTempTablesInDatabase = true;
};

}  // namespace ostrel
