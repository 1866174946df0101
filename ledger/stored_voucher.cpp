/*
 * Reads a journal voucher's header and lines under one hold of both tables, so that the two agree.
 * ReadStoredVoucher hands its queries as a callback to ReadVoucherWhole, which runs them in the
 * caller's transaction or in one of its own. The result is built outside the callback and returned
 * once that has ended.
 */
#include "ledger/stored_voucher.h"

#include <memory>
#include <string>

#include "ledger/ledger_common.h"
#include "platform/field.h"
#include "shell/ostrel_form.h"
#include "shell/window_services.h"
#include "storage/components/database_component.h"
#include "storage/components/query_component.h"

namespace ostrel {

void ReadVoucherWhole(const std::function<void()>& read) {
    TVOVIDADatabase* database = frmOstrel->VOVIDADatabase1;
    // A transaction already open belongs to the caller: rolling it back here would discard the
    // caller's writes.
    if (database->InTransaction()) {
        read();
        return;
    }
    // Started outside the try, so a failed start rolls nothing back.
    StartCompanyTransaction({"JV", "JVDet"});
    try {
        read();
    } catch (...) {
        database->Rollback();
        throw;
    }
    // Nothing was written: the rollback gives the locks back and writes nothing.
    database->Rollback();
}

std::optional<TStoredVoucher> ReadStoredVoucher(std::int32_t jvid) {
    std::optional<TStoredVoucher> voucher;
    const std::string id = std::to_string(jvid);
    ReadVoucherWhole([&] {
        std::unique_ptr<TVOVIDAQuery> header(NewCompanyQuery(
            nullptr, "qryStoredJV", {"SELECT TransDescription, AutoReverse, Recurring FROM JV WHERE JVID = " + id}));
        header->Open();
        // Leaves only the callback, so the rollback still runs; the result stays empty.
        if (header->Eof()) return;
        voucher.emplace();
        voucher->TransDescription = header->FieldByName("TransDescription")->AsVariant();
        voucher->AutoReverse = header->FieldByName("AutoReverse")->AsVariant();
        voucher->Recurring = header->FieldByName("Recurring")->AsVariant();
        std::unique_ptr<TVOVIDAQuery> lines(NewCompanyQuery(
            nullptr, "qryStoredJVDet",
            {"SELECT Seq, GLAccountID, SubAccount1ID, SubAccount2ID, SubAccount3ID, GLAmount, LineDescription "
             "FROM JVDet WHERE JVID = " + id,
             "ORDER BY Seq"}));
        lines->Open();
        const auto value = [&](const char* name) { return lines->FieldByName(name)->AsVariant(); };
        for (; !lines->Eof(); lines->Next()) {
            // Filled by position: every member is a Variant, so a swapped pair would still
            // compile.
            voucher->Lines.push_back({value("Seq"), value("GLAccountID"), value("SubAccount1ID"),
                                      value("SubAccount2ID"), value("SubAccount3ID"), value("GLAmount"),
                                      value("LineDescription")});
        }
    });
    return voucher;
}

}  // namespace ostrel
