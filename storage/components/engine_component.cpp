/*
 * Creates and holds the single engine component, its settings, its hook events and its list of
 * sessions. The first GetEngineComponent builds the object with defaults and the session
 * "Default"; a reference count then decides when FreeInstance stops the core, deletes the sessions
 * and deletes the object. Settings go through one check that refuses a change while the core is
 * active, and they reach the core either directly or when StartCore passes them on. Hook events
 * are wrapped in lambdas that the core calls back. The session list and the session numbers share
 * one lock.
 */
#include "storage/components/engine_component.h"

#include <algorithm>
#include <cstring>

#include "platform/db_error.h"
#include "platform/gui_hooks.h"
#include "storage/components/custom_functions.h"
#include "storage/components/query_params.h"
#include "storage/components/session_component.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/field_storage.h"
#include "storage/lib/currency.h"
#include "storage/lib/date_time.h"
#include "storage/lib/field_conversion.h"
#include "storage/lib/field_types.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/engine_signature.h"

namespace ostrel {

// Trigger and trigger-error dispatch (trigger_dispatch.cpp).
void EngineTriggerHandler(std::uint8_t Kind, vovida::TDataSession* Session,
                          std::uint8_t* OldRecord, std::uint8_t* NewRecord,
                          std::int32_t RecordNumber, vovida::TDataCursor* Cursor,
                          vovida::TDataDirectory* Database);
void EngineTriggerErrorHandler(std::uint8_t Kind, vovida::TDataSession* Session,
                               std::int32_t& Action, std::exception_ptr Error,
                               std::uint8_t* Record, std::int32_t RecordNumber,
                               vovida::TDataCursor* Cursor, vovida::TDataDirectory* Database);

namespace {

TVOVIDAEngine* gEngine = nullptr;           // the one engine component
TVOVIDASession* gDefaultSession = nullptr;  // the session "Default"

constexpr int kOwnReferences = 1;  // the program's own reference, held from first use

}  // namespace

// ---------------------------------------------------------------------------
// The one object

TVOVIDAEngine::TVOVIDAEngine()
    : TComponent(nullptr),
      core_(std::make_unique<vovida::TDataEngine>()),
      functions_(std::make_unique<TVOVIDAFunctions>(this)) {
    // The defaults are written before the dispatchers are installed and before anyone can reach
    // the object, so none of this needs the inactive check of the setters.
    core_->LoadLocales();
    SetDefaults();
    InstallDispatchers();
}

// FreeInstance has already deleted the listed sessions when it gets here.
TVOVIDAEngine::~TVOVIDAEngine() = default;

TVOVIDAEngine* GetEngineComponent() {
    if (gEngine == nullptr) {
        auto engine = new TVOVIDAEngine();
        engine->references_ = kOwnReferences;
        // Published before the default session is made, so that a call to GetEngineComponent from
        // the session's constructor gets this object instead of creating a second one.
        gEngine = engine;
        try {
            auto session = new TVOVIDASession(nullptr);
            session->SetSessionName("Default");
            gDefaultSession = session;
        } catch (...) {
            // Drops the one reference held so far, which deletes the half-built engine and clears
            // gEngine. A later call can then start afresh.
            ShutdownEngineComponent();
            throw;
        }
    }
    return gEngine;
}

TVOVIDAEngine* PeekEngineComponent() { return gEngine; }

TVOVIDASession* GetDefaultSession() {
    // Called for its effect: it creates the engine and the default session on first use. The
    // result is null once that session has been removed while the engine lives on.
    GetEngineComponent();
    return gDefaultSession;
}

void ShutdownEngineComponent() {
    // Gives up one reference, not the object as such: while an instance from NewInstance is still
    // out, the count goes from 2 to 1 and the engine stays.
    if (gEngine != nullptr) gEngine->FreeInstance();
}

TVOVIDAEngine* TVOVIDAEngine::NewInstance() {
    TVOVIDAEngine* engine = GetEngineComponent();
    // The program's reference counts 1 and one explicit instance makes 2, so a second NewInstance
    // without a FreeInstance in between is refused.
    if (engine->references_ >= kOwnReferences + 1) DatabaseError("An engine component already exists");
    ++engine->references_;
    return engine;
}

void TVOVIDAEngine::FreeInstance() {
    // The steps below run for the last reference only, and their order matters: stop the core,
    // delete the sessions, clear the globals, then delete the object. The object must not be
    // touched after this call returns.
    if (--references_ > 0) return;
    try {
        SetActive(false);
    } catch (...) {
        // Reported instead of thrown, so that a failing stop does not keep the sessions and the
        // engine from being freed.
        ApplicationHandleException(this);
    }
    FreeSessions();
    // With both globals null, the next GetEngineComponent builds a new engine instead of returning
    // the deleted one.
    gDefaultSession = nullptr;
    gEngine = nullptr;
    delete this;
}

void TVOVIDAEngine::SetDefaults() {
    engineType_ = etClient;
    core_->SetEngineSignature(vovida::kDefaultEngineSignature);
    core_->LargeFileSupport = false;
    FilterRecordCounts = true;
    lockFileName_ = "vovida.lck";
    // These are written straight to the core and so bypass the floors of the buffer setters; a
    // changed default should stay at or above them, as these do: 32768 against 8192 here.
    core_->MaxTableDataBufferSize = 32768;
    core_->MaxTableDataBufferCount = 8192;
    core_->MaxTableIndexBufferSize = 65536;
    core_->MaxTableIndexBufferCount = 8192;
    core_->MaxTableBlobBufferSize = 32768;
    core_->MaxTableBlobBufferCount = 8192;
    core_->TableDataExtension = ".dat";
    core_->TableIndexExtension = ".idx";
    core_->TableBlobExtension = ".blb";
    core_->TableDataBackupExtension = ".dbk";
    core_->TableIndexBackupExtension = ".ibk";
    core_->TableBlobBackupExtension = ".bbk";
    core_->TableDataUpgradeExtension = ".dup";
    core_->TableIndexUpgradeExtension = ".iup";
    core_->TableBlobUpgradeExtension = ".bup";
    // The temporary extensions equal those of ordinary tables.
    core_->TableDataTempExtension = ".dat";
    core_->TableIndexTempExtension = ".idx";
    core_->TableBlobTempExtension = ".blb";
    core_->CreateTempTablesInDatabase = false;
    core_->TableFilterIndexThreshhold = 1;
    core_->TableReadLockWaitTime = 3;
    core_->TableReadLockRetryCount = 32768;
    core_->TableWriteLockWaitTime = 3;
    core_->TableWriteLockRetryCount = 32768;
    core_->TableTransLockWaitTime = 3;
    core_->TableTransLockRetryCount = 32768;
    core_->TableMaxReadLockCount = 100;
    core_->TransRecordLockThreshold = 1000;
    // A fresh structure resets the server settings in one step.
    server_ = vovida::TServerSettings();
}

void TVOVIDAEngine::InstallDispatchers() {
    // The lambda reaches functions_ through this, which is valid because the engine owns the core.
    // The list is built when the core asks for it, so it reflects the functions held at that time.
    core_->SetFunctionListHandler([this](std::vector<vovida::TEngineFunction>& List, std::uint16_t Capacity) {
        functions_->BuildEngineFunctionList(List, Capacity);
    });
    core_->SetTriggerHandler(EngineTriggerHandler);
    core_->SetTriggerErrorHandler(EngineTriggerErrorHandler);
}

// ---------------------------------------------------------------------------
// Activity

bool TVOVIDAEngine::Active() const { return core_->Active; }

void TVOVIDAEngine::SetActive(bool Value) {
    // While properties are being loaded the wish is just noted; Loaded carries it out once the
    // other settings are in.
    if (IsLoading()) {
        streamedActive_ = Value;
        return;
    }
    // Setting the present state again does nothing, so OnStartup and OnShutdown fire on real
    // changes only.
    if (Value == Active()) return;
    if (Value) {
        StartCore();
    } else {
        StopCore();
    }
}

void TVOVIDAEngine::StartCore() {
    // Comes first, while the core is still inactive, so the handler can still change settings that
    // are refused later. Whatever it sets is used by the lines below.
    if (OnStartup) OnStartup(this);
    core_->IsServerEngine = engineType_ == etServer;
    core_->StartEngine(lockFileName_, server_);
    core_->StartAdminServer();
    core_->StartMainServer();
}

void TVOVIDAEngine::StopCore() {
    // Sessions are closed while the core still runs, and OnShutdown is told after the core has
    // stopped.
    CloseSessions();
    core_->StopEngine();
    if (OnShutdown) OnShutdown(this);
}

void TVOVIDAEngine::Loaded() {
    TComponent::Loaded();
    try {
        SetActive(streamedActive_);
    } catch (...) {
        // At design time a failed start is reported and the component stays loaded; at run time
        // the error goes on to the caller.
        if (!ComponentState().Contains(csDesigning)) throw;
        ApplicationHandleException(this);
    }
}

void TVOVIDAEngine::CheckInactive() const {
    // Passes while loading, so that streamed settings can arrive in any order.
    if (IsLoading() || !core_->Active) return;
    DatabaseError("Cannot perform this operation when the engine is active", this);
}

// ---------------------------------------------------------------------------
// Settings

namespace {

// True when Value differs from Held: the change may go on once the engine is
// known to be inactive.
template <class T, class U>
bool Changing(const TVOVIDAEngine& Engine, const T& Held, const U& Value) {
    // Equal values return before the activity check, so setting a value again is allowed on a
    // running engine. Value is first converted to the type held, and the comparison is made in
    // that type.
    if (Held == static_cast<T>(Value)) return false;
    Engine.CheckInactive();
    return true;
}

}  // namespace

void TVOVIDAEngine::SetEngineType(TEngineType Value) {
    if (Changing(*this, engineType_, Value)) engineType_ = Value;
}

void TVOVIDAEngine::SetEngineSignature(const std::string& Value) {
    if (!Changing(*this, core_->EngineSignature, Value)) return;
    // The length is checked before the core is told, so a refused signature leaves the old one in
    // force. The change goes through the core's method, as in SetDefaults, not straight into the
    // field.
    CheckShortText(Value, "The engine signature");
    core_->SetEngineSignature(Value);
}

void TVOVIDAEngine::SetLargeFileSupport(bool Value) {
    if (Changing(*this, core_->LargeFileSupport, Value)) core_->LargeFileSupport = Value;
}

void TVOVIDAEngine::SetLockFileName(const std::string& Value) {
    if (!Changing(*this, lockFileName_, Value)) return;
    CheckShortText(Value, "The lock file name");
    lockFileName_ = Value;
}

// A value below the floor is raised, not refused: SetMaxTableDataBufferSize(4096) stores 8192. The
// comparison uses the value as given, so setting 4096 again counts as a change and needs an
// inactive engine.
#define OSTREL_BUFFER_SETTER(Name, Floor)                                 \
    void TVOVIDAEngine::Set##Name(std::int32_t Value) {                   \
        if (Changing(*this, core_->Name, Value)) core_->Name = std::max<std::int32_t>(Value, Floor); \
    }
OSTREL_BUFFER_SETTER(MaxTableDataBufferSize, 8192)
OSTREL_BUFFER_SETTER(MaxTableDataBufferCount, 16)
OSTREL_BUFFER_SETTER(MaxTableIndexBufferSize, 32768)
OSTREL_BUFFER_SETTER(MaxTableIndexBufferCount, 8)
OSTREL_BUFFER_SETTER(MaxTableBlobBufferSize, 8192)
OSTREL_BUFFER_SETTER(MaxTableBlobBufferCount, 32)
#undef OSTREL_BUFFER_SETTER

void TVOVIDAEngine::SetExtension(std::string& Held, const std::string& Value) {
    // An empty extension is ignored. The comparison comes before the dot is added, so "dat"
    // differs from a held ".dat" and needs an inactive engine, although the same ".dat" is stored
    // in the end.
    if (Value.empty() || !Changing(*this, Held, Value)) return;
    std::string extension = Value[0] == '.' ? Value : "." + Value;
    // The length is checked with the dot included, and Held changes only after the check has
    // passed.
    CheckShortText(extension, "A table file extension");
    Held = std::move(extension);
}

#define OSTREL_EXTENSION_SETTER(Name) \
    void TVOVIDAEngine::Set##Name(const std::string& Value) { SetExtension(core_->Name, Value); }
OSTREL_EXTENSION_SETTER(TableDataExtension)
OSTREL_EXTENSION_SETTER(TableIndexExtension)
OSTREL_EXTENSION_SETTER(TableBlobExtension)
OSTREL_EXTENSION_SETTER(TableDataBackupExtension)
OSTREL_EXTENSION_SETTER(TableIndexBackupExtension)
OSTREL_EXTENSION_SETTER(TableBlobBackupExtension)
OSTREL_EXTENSION_SETTER(TableDataUpgradeExtension)
OSTREL_EXTENSION_SETTER(TableIndexUpgradeExtension)
OSTREL_EXTENSION_SETTER(TableBlobUpgradeExtension)
OSTREL_EXTENSION_SETTER(TableDataTempExtension)
OSTREL_EXTENSION_SETTER(TableIndexTempExtension)
OSTREL_EXTENSION_SETTER(TableBlobTempExtension)
#undef OSTREL_EXTENSION_SETTER

void TVOVIDAEngine::SetCreateTempTablesInDatabase(bool Value) {
    if (Changing(*this, core_->CreateTempTablesInDatabase, Value)) core_->CreateTempTablesInDatabase = Value;
}

void TVOVIDAEngine::SetTableFilterIndexThreshhold(std::uint8_t Value) {
    // A value above 100 is dropped without an error and the old one stays. On an active engine the
    // activity error comes first, because Changing is evaluated before the range.
    if (Changing(*this, core_->TableFilterIndexThreshhold, Value) && Value <= 100)
        core_->TableFilterIndexThreshhold = Value;
}

// These settings take the full range of 16 bits, 0 included, without a floor or limit.
#define OSTREL_LOCK_SETTER(Name)                                                  \
    void TVOVIDAEngine::Set##Name(std::uint16_t Value) {                         \
        if (Changing(*this, core_->Name, Value)) core_->Name = Value;            \
    }
OSTREL_LOCK_SETTER(TableReadLockWaitTime)
OSTREL_LOCK_SETTER(TableReadLockRetryCount)
OSTREL_LOCK_SETTER(TableWriteLockWaitTime)
OSTREL_LOCK_SETTER(TableWriteLockRetryCount)
OSTREL_LOCK_SETTER(TableTransLockWaitTime)
OSTREL_LOCK_SETTER(TableTransLockRetryCount)
#undef OSTREL_LOCK_SETTER

void TVOVIDAEngine::SetTableMaxReadLockCount(std::uint16_t Value) {
    // Zero is ignored and the old count stays.
    if (Changing(*this, core_->TableMaxReadLockCount, Value) && Value != 0)
        core_->TableMaxReadLockCount = Value;
}

void TVOVIDAEngine::SetTransRecordLockThreshold(std::int32_t Value) {
    // Negative values are ignored; 0 is accepted.
    if (Changing(*this, core_->TransRecordLockThreshold, Value) && Value >= 0)
        core_->TransRecordLockThreshold = Value;
}

template <class T>
void TVOVIDAEngine::SetServerValue(T& Held, const T& Value) {
    // Server settings are kept in server_ and reach the core as a whole when StartCore passes the
    // structure to StartEngine. The length check is compiled in for texts alone; numbers and flags
    // are stored as given.
    if (!Changing(*this, Held, Value)) return;
    if constexpr (std::is_same_v<T, std::string>) CheckShortText(Value, "A server setting");
    Held = Value;
}

void TVOVIDAEngine::SetServerName(const std::string& Value) { SetServerValue(server_.ServerName, Value); }
void TVOVIDAEngine::SetServerDescription(const std::string& Value) {
    SetServerValue(server_.ServerDescription, Value);
}
void TVOVIDAEngine::SetServerMainAddress(const std::string& Value) {
    SetServerValue(server_.MainAddress, Value);
}
void TVOVIDAEngine::SetServerMainPort(std::int32_t Value) { SetServerValue(server_.MainPort, Value); }
void TVOVIDAEngine::SetServerMainThreadCacheSize(std::int32_t Value) {
    SetServerValue(server_.MainThreadCacheSize, Value);
}
void TVOVIDAEngine::SetServerAdminAddress(const std::string& Value) {
    SetServerValue(server_.AdminAddress, Value);
}
void TVOVIDAEngine::SetServerAdminPort(std::int32_t Value) { SetServerValue(server_.AdminPort, Value); }
void TVOVIDAEngine::SetServerAdminThreadCacheSize(std::int32_t Value) {
    SetServerValue(server_.AdminThreadCacheSize, Value);
}
void TVOVIDAEngine::SetServerEncryptedOnly(bool Value) { SetServerValue(server_.EncryptedOnly, Value); }
void TVOVIDAEngine::SetServerEncryptionPassword(const std::string& Value) {
    SetServerValue(server_.EncryptionPassword, Value);
}
void TVOVIDAEngine::SetServerConfigFileName(const std::string& Value) {
    SetServerValue(server_.ConfigFileName, Value);
}
void TVOVIDAEngine::SetServerConfigPassword(const std::string& Value) {
    SetServerValue(server_.ConfigPassword, Value);
}

// ---------------------------------------------------------------------------
// Hook events: each dispatcher passes the core's arguments on unchanged.

void TVOVIDAEngine::SetOnCryptoInit(TCryptoInitEvent Value) {
    // The setters of this group share a pattern: the event is stored, an empty one takes the
    // core's handler away, and any other gets a lambda that calls the stored event with the engine
    // as sender.
    onCryptoInit_ = std::move(Value);
    if (!onCryptoInit_) {
        core_->SetCryptoInitHandler(nullptr);
        return;
    }
    core_->SetCryptoInitHandler([this](const std::uint8_t* Key, std::int32_t KeyLength) {
        // The event fills the context's data in place and reports the bytes used. Size stays 0 if
        // it reports none, and the context is returned by value.
        vovida::TCipherContext context;
        int bytes = 0;
        onCryptoInit_(this, Key, KeyLength, context.Data, bytes);
        context.Size = bytes;
        return context;
    });
}

void TVOVIDAEngine::SetOnEncryptBlock(TEncryptBlockEvent Value) {
    onEncryptBlock_ = std::move(Value);
    if (!onEncryptBlock_) {
        core_->SetEncryptBlockHandler(nullptr);
        return;
    }
    // The event receives the core's own block pointer, so what it writes there is seen by the core
    // without a copy back.
    core_->SetEncryptBlockHandler(
        [this](void* Context, std::uint8_t* Block) { onEncryptBlock_(this, Context, Block); });
}

void TVOVIDAEngine::SetOnDecryptBlock(TDecryptBlockEvent Value) {
    onDecryptBlock_ = std::move(Value);
    if (!onDecryptBlock_) {
        core_->SetDecryptBlockHandler(nullptr);
        return;
    }
    core_->SetDecryptBlockHandler(
        [this](void* Context, std::uint8_t* Block) { onDecryptBlock_(this, Context, Block); });
}

void TVOVIDAEngine::SetOnCryptoReset(TCryptoResetEvent Value) {
    onCryptoReset_ = std::move(Value);
    if (!onCryptoReset_) {
        core_->SetCryptoResetHandler(nullptr);
        return;
    }
    core_->SetCryptoResetHandler([this](void* Context) { onCryptoReset_(this, Context); });
}

void TVOVIDAEngine::SetOnCompress(TCompressEvent Value) {
    onCompress_ = std::move(Value);
    if (!onCompress_) {
        core_->SetCompressHandler(nullptr);
        return;
    }
    core_->SetCompressHandler([this](const std::uint8_t* In, std::int32_t Size, std::uint8_t Level) {
        // The event fills a vector of whatever length it needs. One left untouched is returned
        // empty.
        std::vector<std::uint8_t> out;
        onCompress_(this, In, Size, Level, out);
        return out;
    });
}

void TVOVIDAEngine::SetOnDecompress(TDecompressEvent Value) {
    onDecompress_ = std::move(Value);
    if (!onDecompress_) {
        core_->SetDecompressHandler(nullptr);
        return;
    }
    // With MaxSize 100 an output of 100 bytes passes and 101 raise the error. A negative MaxSize
    // counts as 0, so only an empty output would pass.
    core_->SetDecompressHandler([this](const std::uint8_t* In, std::int32_t Size, std::int32_t MaxSize) {
        std::vector<std::uint8_t> out;
        onDecompress_(this, In, Size, out);
        // The event can't know how much the caller takes: what restores to more
        // than that is damaged data.
        if (out.size() > static_cast<std::size_t>(std::max<std::int32_t>(MaxSize, 0)))
            vovida::RaiseEngineError(vovida::VOVIDA_UNCOMPRESS);
        return out;
    });
}

void TVOVIDAEngine::SetOnTextIndexFilter(TTextIndexFilterEvent Value) {
    onTextIndexFilter_ = std::move(Value);
    if (!onTextIndexFilter_) {
        core_->SetTextIndexFilterHandler(nullptr);
        return;
    }
    core_->SetTextIndexFilterHandler(
        [this](const std::string& Table, const std::string& Field, std::string& Text) {
            // Text is passed by reference, so the event edits the core's text directly.
            onTextIndexFilter_(this, Table, Field, Text);
        });
}

void TVOVIDAEngine::SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent Value) {
    onTextIndexTokenFilter_ = std::move(Value);
    if (!onTextIndexTokenFilter_) {
        core_->SetTextIndexTokenFilterHandler(nullptr);
        return;
    }
    core_->SetTextIndexTokenFilterHandler([this](const std::string& Table, const std::string& Field,
                                                 const std::string& Word, bool& Include) {
        // Include is passed by reference: the event's answer goes back through it, and an event
        // that leaves it alone keeps the value the core passed in.
        onTextIndexTokenFilter_(this, Table, Field, Word, Include);
    });
}

void TVOVIDAEngine::SetFunctions(const TVOVIDAFunctions& Value) {
    // Refused on an active engine even when the new list equals the old one, unlike the settings
    // that go through Changing.
    CheckInactive();
    functions_->Assign(&Value);
}

void TVOVIDAEngine::SetOnCustomFunction(TCustomFunctionEvent Value) {
    onCustomFunction_ = std::move(Value);
    if (!onCustomFunction_) {
        core_->SetCustomFunctionHandler(nullptr);
        return;
    }
    core_->SetCustomFunctionHandler(
        [this](const vovida::TCustomFunctionCall& Call) { return CallCustomFunction(Call); });
}

std::optional<std::vector<std::uint8_t>> TVOVIDAEngine::CallCustomFunction(const vovida::TCustomFunctionCall& Call) {
    using namespace vovida;
    // Turns the engine's raw parameter record into named parameters, calls the event, and turns
    // its variant into the bytes of the declared result type. An empty optional stands for no
    // value: it is returned without an event, for a clear result, and when the result cannot be
    // converted.
    if (!onCustomFunction_) return std::nullopt;
    std::vector<TFieldDefinition> arguments;
    for (const TCustomFunctionParam& p : Call.Params) {
        TFieldDefinition def;
        def.FieldNumber = static_cast<std::int16_t>(p.FieldNumber);
        def.Name = p.Name;
        def.FieldType = p.Type;
        def.Subtype = p.Subtype;
        def.Size = def.PhysicalSize = static_cast<std::uint16_t>(p.Size);
        def.Decimals = def.PhysicalDecimals = p.Scale;
        // The offset tells LoadEngineParams where in ParamRecord this parameter lies, so
        // definitions and record have to come from the same call.
        def.NullFlagOffset = static_cast<std::uint16_t>(p.Offset);
        arguments.push_back(def);
    }
    TVOVIDAParams params(this);
    params.LoadEngineParams(arguments, Call.ParamRecord.data());
    // An event that does not set the result leaves Null, which ends in the empty optional below.
    Variant result = Variant::Null();
    onCustomFunction_(this, Call.FunctionName, params, result);
    if (result.IsClear()) return std::nullopt;

    const TEngineFunction* declared = core_->FindFunction(Call.FunctionName);
    const std::uint8_t type = Call.ResultType;
    // The call itself gives only the result type; the subtype comes from the declaration, or is 0
    // when the function is not found.
    const std::uint8_t subtype = declared != nullptr ? declared->ResultSubtype : 0;
    // Blobs skip the conversion buffer and with it the limit of 512 characters. Only a text is
    // accepted, and a zero byte is added: "abc" returns 4 bytes.
    if (type == kTypeBlob) {
        if (result.VarType() != varString) return std::nullopt;
        const std::string text = result.AsString();
        std::vector<std::uint8_t> value(text.begin(), text.end());
        value.push_back(0);
        return value;
    }
    // The value in the form of its variant type, then converted to the declared type.
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(513, kValueBufferMinSize), 0);
    std::uint8_t sourceType = 0;
    std::uint16_t sourceSize = 0;
    // Used for fixed-size values of at most 8 bytes. It records type and size along with the
    // bytes, since the conversion below reads all three together.
    auto put = [&](const void* Bytes, std::size_t Size, std::uint8_t Type) {
        std::memcpy(buffer.data(), Bytes, Size);
        sourceType = Type;
        sourceSize = static_cast<std::uint16_t>(Size);
    };
    switch (result.VarType()) {
        case varSmallint:
        case varShortInt:
        case varByte: {
            // The three small integer kinds share one 16-bit form, which also holds the largest
            // byte value, 255.
            const auto v = static_cast<std::int16_t>(result.AsInteger());
            put(&v, sizeof v, kTypeSmallInt);
            break;
        }
        case varInteger: {
            const std::int32_t v = result.AsInteger();
            put(&v, sizeof v, kTypeInteger);
            break;
        }
        case varSingle:
        case varDouble: {
            // A single is widened to double, so both floating kinds are converted from the same
            // source type.
            const double v = result.AsDouble();
            put(&v, sizeof v, kTypeFloat);
            break;
        }
        case varCurrency: {
            TBcd bcd{};
            // A currency value has four decimals, which the 4 keeps in the decimal form.
            CurrencyToBcdValue(4, bcd, result.AsCurrency());
            StoreBcd(bcd, buffer.data());
            sourceType = kTypeBcd;
            sourceSize = static_cast<std::uint16_t>(kBcdSize);
            break;
        }
        case varDate: {
            double v = 0;
            // A date that has no stored timestamp form gives no value instead of an error.
            if (!TryDateTimeToStoredTimestamp(result.AsDateTime(), v)) return std::nullopt;
            put(&v, sizeof v, kTypeTimestamp);
            break;
        }
        case varBoolean: {
            // Stored as a 16-bit 1 or 0, whatever the size of a C++ bool.
            const std::int16_t v = result.AsBoolean() ? 1 : 0;
            put(&v, sizeof v, kTypeBoolean);
            break;
        }
        case varString: {
            const std::string text = result.AsString();
            // The value buffer holds 512 characters and a terminator: a longer text is
            // refused, never cut or copied past it.
            if (text.size() > 512)
                DatabaseErrorFmt("The result of function '%s' is longer than 512 characters", Call.FunctionName);
            // No terminator is written because the buffer was filled with zeros. The size counts
            // it: "abc" gives 4, and the longest text of 512 gives 513, the least the buffer
            // holds.
            std::memcpy(buffer.data(), text.data(), text.size());
            sourceType = kTypeString;
            sourceSize = static_cast<std::uint16_t>(text.size() + 1);
            break;
        }
        default: return std::nullopt;
    }
    const std::uint16_t size = GetTypeValueSize(type, subtype);
    // Converts in place: the buffer holds the source value before the call and the declared type's
    // value after it. That is why it is sized for the largest form and not for the value put in.
    if (!ConvertFieldValue(sourceType, sourceSize, 4, type, size, 4, buffer.data())) return std::nullopt;
    // A text is returned up to and including its terminator and not padded to the declared size.
    // The search stops at 512, so length + 1 is at most 513 and stays inside the buffer.
    if (type == kTypeString) {
        const std::size_t length = ::strnlen(reinterpret_cast<const char*>(buffer.data()), 512);
        return std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length + 1));
    }
    // Other types return exactly the size of the declared type.
    return std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + size);
}

// ---------------------------------------------------------------------------
// Sessions

void TVOVIDAEngine::AddSession(TVOVIDASession* Session) {
    // A listed session is deleted by FreeSessions if it is still here at shutdown, so one that is
    // destroyed earlier has to leave through RemoveSession.
    std::lock_guard lock(sessionsLock_);
    sessions_.push_back(Session);
}

void TVOVIDAEngine::RemoveSession(TVOVIDASession* Session) {
    std::lock_guard lock(sessionsLock_);
    const auto at = std::find(sessions_.begin(), sessions_.end(), Session);
    // A session that is not in the list is tolerated. Clearing gDefaultSession keeps lookups with
    // an empty name from returning a destroyed object.
    if (at != sessions_.end()) sessions_.erase(at);
    if (Session == gDefaultSession) gDefaultSession = nullptr;
}

TVOVIDASession* TVOVIDAEngine::FindSession(const std::string& Name) const {
    // An empty name means the default session. Other names are compared without regard to case and
    // the first match wins.
    if (Name.empty()) return gDefaultSession;
    std::lock_guard lock(sessionsLock_);
    for (TVOVIDASession* session : sessions_)
        if (vovida::AnsiSameText(session->SessionName(), Name)) return session;
    return nullptr;
}

TVOVIDASession* TVOVIDAEngine::GetSession(const std::string& Name) const {
    TVOVIDASession* session = FindSession(Name);
    // For callers that cannot go on without a session; FindSession returns null instead.
    if (session == nullptr) DatabaseErrorFmt("Session name '%s' is not valid", Name);
    return session;
}

TVOVIDASession* TVOVIDAEngine::FindSessionOf(const vovida::TDataSession* EngineSession) const {
    // Maps a core session back to its component by identity; null when no listed component holds
    // it.
    std::lock_guard lock(sessionsLock_);
    for (TVOVIDASession* session : sessions_)
        if (session->EngineSession() == EngineSession) return session;
    return nullptr;
}

int TVOVIDAEngine::SessionCount() const {
    std::lock_guard lock(sessionsLock_);
    return static_cast<int>(sessions_.size());
}

TVOVIDASession* TVOVIDAEngine::Sessions(int Index) const {
    std::lock_guard lock(sessionsLock_);
    if (Index < 0 || Index >= static_cast<int>(sessions_.size()))
        throw EListError(FormatPrintf("List index out of bounds (%d)", Index));
    return sessions_[static_cast<std::size_t>(Index)];
}

int TVOVIDAEngine::AllocSessionNumber() {
    std::lock_guard lock(sessionsLock_);
    // Hands out the lowest free number: with 0 and 2 taken it returns 1, and with 0, 1 and 2 taken
    // it appends and returns 3.
    const auto free = std::find(sessionNumbers_.begin(), sessionNumbers_.end(), false);
    const auto number = static_cast<int>(free - sessionNumbers_.begin());
    if (free == sessionNumbers_.end()) {
        sessionNumbers_.push_back(true);
    } else {
        *free = true;
    }
    return number;
}

void TVOVIDAEngine::FreeSessionNumber(int Number) {
    std::lock_guard lock(sessionsLock_);
    // The slot is marked free and kept, so the other numbers do not shift. A number outside the
    // range is ignored.
    if (Number >= 0 && Number < static_cast<int>(sessionNumbers_.size()))
        sessionNumbers_[static_cast<std::size_t>(Number)] = false;
}

void TVOVIDAEngine::CloseSessions() {
    std::lock_guard lock(sessionsLock_);
    // Walks backwards and checks the index again, because closing one session can shorten the
    // list. If three sessions become one while the last is closed, index 1 is skipped and index 0
    // is still handled.
    for (std::size_t i = sessions_.size(); i-- > 0;) {
        if (i < sessions_.size()) sessions_[i]->SetActive(false);
    }
}

void TVOVIDAEngine::FreeSessions() {
    std::lock_guard lock(sessionsLock_);
    while (!sessions_.empty()) {
        TVOVIDASession* last = sessions_.back();
        delete last;  // its destructor leaves the list
        // Drops the entry if the destructor left it in place, so each round shortens the list and
        // the loop ends.
        if (!sessions_.empty() && sessions_.back() == last) sessions_.pop_back();
    }
}

}  // namespace ostrel
