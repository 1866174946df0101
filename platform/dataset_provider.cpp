// The provider operations of TDataSet as a dataset without SQL, transactions or
// indexes answers them; the engine's datasets override what they support.

#include "platform/dataset.h"

namespace ostrel {

namespace {

constexpr const char* kNoCommands = "This dataset cannot run commands or SQL statements";

}  // namespace

void TDataSet::PSExecute() { DatabaseError(kNoCommands, this); }

std::int32_t TDataSet::PSExecuteStatement(const std::string& /*SQL*/, const TParams* /*Params*/,
                                          std::unique_ptr<TDataSet>* /*ResultSet*/) {
    DatabaseError(kNoCommands, this);
}

std::unique_ptr<TIndexDefs> TDataSet::PSGetIndexDefs(TIndexOptions /*Types*/) {
    return std::make_unique<TIndexDefs>(nullptr, nullptr);
}

std::unique_ptr<EUpdateError> TDataSet::PSGetUpdateException(std::exception_ptr E, const EUpdateError* Prev) {
    std::string message;
    try {
        if (E) std::rethrow_exception(E);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown error";
    }
    return std::make_unique<EUpdateError>(message, 0, Prev != nullptr ? Prev->ErrorCode : 0, E);
}

}  // namespace ostrel
