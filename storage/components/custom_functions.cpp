/*
 * Keeps the declarations of custom SQL functions and turns them into the list the engine reads.
 * Functions of one collection whose names match without regard to case share a name and a result
 * type: Resolved leads from a later one to the first, and the accessors read and write there,
 * while each item keeps its own parameters. The setters and Assign methods go through
 * CheckEngineInactive before they change anything. BuildEngineFunctionList joins the shared name
 * and result type with each item's own parameters, and treats an engine type of 0 as a missing
 * type.
 */
#include "storage/components/custom_functions.h"

#include "platform/db_error.h"
#include "storage/components/engine_component.h"
#include "storage/components/field_type_map.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/field_types.h"

namespace ostrel {

namespace {

// A longer name is cut to this length in the engine's list, without an error.
constexpr std::size_t kMaxFunctionName = 128;
// Exactly 64 parameters pass and 65 raise. The error text spells the number out, so change both
// together.
constexpr std::size_t kMaxFunctionParams = 64;

// When there is no engine component, nothing is checked and the edit goes ahead.
void CheckEngineInactive() {
    if (TVOVIDAEngine* engine = PeekEngineComponent()) engine->CheckInactive();
}

// An inclusive range test, so it depends on the order of the TFieldType values between the two
// ends.
bool IsBlobType(TFieldType Type) { return Type >= ftBlob && Type <= ftTypedBinary; }

// The engine type and subtype a declaration's type gives; BLOB types all give a BLOB.
vovida::TFunctionParam EngineTypeOf(TFieldType Type) {
    if (IsBlobType(Type)) return {vovida::kTypeBlob, FieldTypeToEngineSubtype(Type)};
    return {FieldTypeToEngineType(Type), FieldTypeToEngineSubtype(Type)};
}

}  // namespace

// ---- parameters -----------------------------------------------------------------

void TVOVIDAFunctionParam::SetDataType(TFieldType Value) {
    if (Value == dataType_) return;
    CheckEngineInactive();
    dataType_ = Value;
}

void TVOVIDAFunctionParam::Assign(const TPersistent* Source) {
    if (const auto* p = dynamic_cast<const TVOVIDAFunctionParam*>(Source)) {
        CheckEngineInactive();
        dataType_ = p->dataType_;
        return;
    }
    TCollectionItem::Assign(Source);
}

void TVOVIDAFunctionParams::Assign(const TPersistent* Source) {
    // Checked before the base class copies, so a refused assignment leaves the present parameters
    // untouched.
    CheckEngineInactive();
    TOwnedCollection::Assign(Source);
}

// ---- functions ------------------------------------------------------------------

TVOVIDAFunction::TVOVIDAFunction() : params_(std::make_unique<TVOVIDAFunctionParams>(this)) {}

TVOVIDAFunction::~TVOVIDAFunction() = default;

// Searches the owning collection from the front for the first item of this name. With "Area" at 0
// and "AREA" at 1, item 1 resolves to item 0 and so reports "Area" and its result type. An item
// without a name, or outside a TVOVIDAFunctions collection, stands for itself.
TVOVIDAFunction* TVOVIDAFunction::Resolved() const {
    auto* self = const_cast<TVOVIDAFunction*>(this);
    auto* list = dynamic_cast<TVOVIDAFunctions*>(Collection());
    if (list == nullptr || name_.empty()) return self;
    for (int i = 0; i < list->Count(); ++i) {
        auto* item = static_cast<TVOVIDAFunction*>(list->TCollection::Items(i));
        // Reaching this item first means that no earlier one has its name; later duplicates don't
        // matter.
        if (item == self) return self;
        if (vovida::AnsiSameText(item->name_, name_)) return item;
    }
    return self;
}

const std::string& TVOVIDAFunction::Name() const { return Resolved()->name_; }

void TVOVIDAFunction::SetName(const std::string& Value) {
    TVOVIDAFunction* f = Resolved();
    if (Value == f->name_) return;
    CheckEngineInactive();
    f->name_ = Value;
    // The duplicate takes the new name too, otherwise it would stop matching the declaration it
    // has just renamed.
    if (f != this) name_ = Value;
}

TFieldType TVOVIDAFunction::ResultType() const { return Resolved()->resultType_; }

void TVOVIDAFunction::SetResultType(TFieldType Value) {
    TVOVIDAFunction* f = Resolved();
    if (Value == f->resultType_) return;
    CheckEngineInactive();
    f->resultType_ = Value;
}

void TVOVIDAFunction::SetParams(const TVOVIDAFunctionParams& Value) {
    CheckEngineInactive();
    params_->Assign(&Value);
}

void TVOVIDAFunction::Assign(const TPersistent* Source) {
    if (const auto* f = dynamic_cast<const TVOVIDAFunction*>(Source)) {
        CheckEngineInactive();
        // The result type goes before the name: once renamed, this item could resolve to an
        // earlier function, and the type would overwrite that function's.
        SetResultType(f->ResultType());
        SetName(f->Name());
        params_->Assign(f->params_.get());
        return;
    }
    TCollectionItem::Assign(Source);
}

std::string TVOVIDAFunction::GetDisplayName() const {
    return Name().empty() ? TCollectionItem::GetDisplayName() : Name();
}

TVOVIDAFunction* TVOVIDAFunctions::GetItem(int Index) const {
    // For a duplicate this is the earlier function, so its Params() are not those of the item at
    // Index.
    return static_cast<TVOVIDAFunction*>(TCollection::Items(Index))->Resolved();
}

TVOVIDAFunction* TVOVIDAFunctions::FindFunction(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i) {
        auto* item = static_cast<TVOVIDAFunction*>(TCollection::Items(i));
        if (vovida::AnsiSameText(item->Name(), Name)) return item;
    }
    return nullptr;
}

TVOVIDAFunction* TVOVIDAFunctions::FunctionByName(const std::string& Name) const {
    TVOVIDAFunction* f = FindFunction(Name);
    if (f == nullptr) DatabaseErrorFmt("Function '%s' not found", Name);
    return f;
}

void TVOVIDAFunctions::Assign(const TPersistent* Source) {
    CheckEngineInactive();
    TOwnedCollection::Assign(Source);
}

void TVOVIDAFunctions::BuildEngineFunctionList(std::vector<vovida::TEngineFunction>& List,
                                               std::uint16_t Capacity) const {
    List.clear();
    if (Count() > Capacity) DatabaseErrorFmt("More than %d custom functions are declared", static_cast<int>(Capacity));
    for (int i = 0; i < Count(); ++i) {
        const TVOVIDAFunction* f = GetItem(i);
        // The parameters come from the item itself, not from f, so two functions of one name can
        // enter the list with different parameters.
        const auto* item = static_cast<const TVOVIDAFunction*>(TCollection::Items(i));
        vovida::TEngineFunction entry;
        entry.Name = f->Name().substr(0, kMaxFunctionName);
        const vovida::TFunctionParam result = EngineTypeOf(f->ResultType());
        if (result.Type == 0) DatabaseErrorFmt("No function result type for function '%s'", f->Name());
        entry.ResultType = result.Type;
        entry.ResultSubtype = result.Subtype;
        const TVOVIDAFunctionParams& params = item->Params();
        if (static_cast<std::size_t>(params.Count()) > kMaxFunctionParams)
            DatabaseErrorFmt("Function '%s' has more than 64 parameters", f->Name());
        for (int p = 0; p < params.Count(); ++p) {
            const vovida::TFunctionParam type = EngineTypeOf(params.Items(p)->DataType());
            if (type.Type == 0) DatabaseErrorFmt("Function parameter data type missing for function '%s'", f->Name());
            entry.Params.push_back(type);
        }
        List.push_back(std::move(entry));
    }
}

}  // namespace ostrel
