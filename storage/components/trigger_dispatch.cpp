// The engine core calls these for each record change it makes and for each
// failed insert, update or delete; they hand the change to the engine
// component's trigger and error events with the session, database and record
// components that stand for the engine objects involved.

#include <exception>
#include <memory>
#include <stdexcept>

#include "storage/components/database_component.h"
#include "storage/components/engine_component.h"
#include "storage/components/record_dataset.h"
#include "storage/components/session_component.h"
#include "storage/engine/data_cursor.h"
#include "storage/engine/engine_error.h"

namespace ostrel {

namespace {

// The components a trigger event is handed.
struct TTriggerContext {
    TVOVIDASession* Session = nullptr;
    TVOVIDADatabase* Database = nullptr;
    TVOVIDARecord* Record = nullptr;
};

// The record kept on the cursor, or none before the first trigger of the cursor.
TVOVIDARecord* KeptRecord(vovida::TDataCursor* Cursor) {
    return static_cast<TVOVIDARecord*>(Cursor->TriggerRecord.get());
}

// The session and database components of the engine objects (made and attached
// when the engine objects have none) and the cursor's record (made on first use).
TTriggerContext ContextOf(TVOVIDAEngine& Engine, vovida::TDataSession* Session,
                          vovida::TDataDirectory* Database, vovida::TDataCursor* Cursor) {
    TTriggerContext context;
    context.Session = Engine.FindSessionOf(Session);
    if (context.Session == nullptr) {
        auto session = std::make_unique<TVOVIDASession>(nullptr);
        session->AttachEngineSession(Session);
        context.Session = session.release();  // freed with the engine's sessions
    }
    for (int i = 0; i < context.Session->GetDatabaseCount(); ++i) {
        TVOVIDADatabase* database = context.Session->GetDatabase(i);
        if (database->EngineDirectory() == Database) context.Database = database;
    }
    if (context.Database == nullptr) {
        // Owned by the session component, freed with it.
        context.Database = new TVOVIDADatabase(context.Session);
        context.Database->AttachDirectory(Database);
    }
    if (!Cursor->TriggerRecord) Cursor->TriggerRecord = std::make_shared<TVOVIDARecord>();
    context.Record = KeptRecord(Cursor);
    return context;
}

}  // namespace

void EngineTriggerHandler(std::uint8_t Kind, vovida::TDataSession* Session,
                          std::uint8_t* OldRecord, std::uint8_t* NewRecord,
                          std::int32_t RecordNumber, vovida::TDataCursor* Cursor,
                          vovida::TDataDirectory* Database) {
    TVOVIDAEngine* engine = PeekEngineComponent();
    if (engine == nullptr || Kind > vovida::kTriggerAfterDelete) return;
    const TTriggerEvent* events[] = {&engine->BeforeInsertTrigger, &engine->AfterInsertTrigger,
                                     &engine->BeforeUpdateTrigger, &engine->AfterUpdateTrigger,
                                     &engine->BeforeDeleteTrigger, &engine->AfterDeleteTrigger};
    bool any = false;
    for (const TTriggerEvent* event : events) any = any || static_cast<bool>(*event);
    if (!any) {
        // An error event's retry leaves its edit open for the next try; once the
        // change is made it ends here, so the record never keeps pointing at a
        // buffer the change is done with.
        TVOVIDARecord* record = KeptRecord(Cursor);
        if (Kind % 2 == 1 && record != nullptr && record->IsEditing()) record->EndEdit();
        return;
    }

    try {
        const TTriggerContext context = ContextOf(*engine, Session, Database, Cursor);
        const TTriggerEvent& event = *events[Kind];
        const bool before = Kind % 2 == 0;
        if (before) {
            // Handlers of updates and deletes may read the record's BLOBs.
            const bool opensBlobs = Kind != vovida::kTriggerBeforeInsert &&
                                    (event || *events[Kind + 1]) && Cursor->GetBlobFieldCount() > 0;
            if (opensBlobs) Cursor->OpenRecordBlobs(OldRecord, true);
            if (!event) return;
            if (!context.Record->IsEditing()) {
                context.Record->SetRecord(Cursor, RecordNumber, NewRecord, OldRecord, true);
                context.Record->BeginEdit();
            }
            try {
                event(engine, context.Session, context.Database, Cursor->GetTableName(), context.Record);
            } catch (...) {
                context.Record->EndEdit();
                throw;
            }
        } else {
            if (context.Record->IsEditing()) context.Record->EndEdit();
            if (!event) return;
            context.Record->SetRecord(Cursor, RecordNumber, NewRecord, OldRecord, true);
            event(engine, context.Session, context.Database, Cursor->GetTableName(), context.Record);
        }
    } catch (const vovida::EVOVIDAEngineError&) {
        throw;
    } catch (const std::exception& e) {
        vovida::RaiseEngineError(vovida::VOVIDA_TRIGGERERROR, {}, {}, {}, Cursor->GetDisplayName(), {}, {},
                                 e.what());
    }
}

void EngineTriggerErrorHandler(std::uint8_t Kind, vovida::TDataSession* Session,
                               std::int32_t& Action, std::exception_ptr Error,
                               std::uint8_t* Record, std::int32_t RecordNumber,
                               vovida::TDataCursor* Cursor, vovida::TDataDirectory* Database) {
    TVOVIDAEngine* engine = PeekEngineComponent();
    TDataAction action = daFail;
    if (engine != nullptr) {
        const TErrorEvent* event = Kind == vovida::kTriggerErrorInsert   ? &engine->OnInsertError
                                   : Kind == vovida::kTriggerErrorUpdate ? &engine->OnUpdateError
                                   : Kind == vovida::kTriggerErrorDelete ? &engine->OnDeleteError
                                                                         : nullptr;
        const bool any = engine->OnInsertError || engine->OnUpdateError || engine->OnDeleteError;
        if (any && event != nullptr && *event) {
            const TTriggerContext context = ContextOf(*engine, Session, Database, Cursor);
            if (!context.Record->IsEditing()) {
                context.Record->SetRecord(Cursor, RecordNumber, Record, Record, true);
                context.Record->BeginEdit();
            }
            try {
                std::rethrow_exception(Error);
            } catch (const std::exception& e) {
                (*event)(engine, context.Session, context.Database, Cursor->GetTableName(), context.Record, e,
                         action);
            } catch (...) {
                const std::runtime_error unknown("Unknown exception");
                (*event)(engine, context.Session, context.Database, Cursor->GetTableName(), context.Record,
                         unknown, action);
            }
        }
    }
    Action = action;
    TVOVIDARecord* record = KeptRecord(Cursor);
    if (action != daRetry && record != nullptr && record->IsEditing()) record->EndEdit();
}

}  // namespace ostrel
