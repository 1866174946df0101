/*
 * Keeps the definitions a dataset has of its columns and indexes, and makes field objects from the
 * column definitions. The setters of a definition store the value and report it through
 * Changed(false); Assign writes the members directly and reports once at the end. The collections
 * add, find and refill definitions, and their own Find raises where the inherited one returns
 * null. CreateField turns a definition into a field and attaches it to the dataset of the
 * collection the definition is in.
 */
#include "platform/field_defs.h"

#include "platform/dataset.h"
#include "platform/db_error.h"
#include "platform/typed_fields.h"
#include "storage/lib/ansi_text.h"

namespace ostrel {

// ---- TFieldDef -------------------------------------------------------------

void TFieldDef::SetDataType(TFieldType Value) {
    // A new type drops the precision but keeps the size, so SetPrecision has to come after
    // SetDataType.
    dataType_ = Value;
    precision_ = 0;
    Changed(false);
}

void TFieldDef::SetSize(int Value) {
    size_ = Value;
    Changed(false);
}

void TFieldDef::SetPrecision(int Value) {
    precision_ = Value;
    Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes Value) {
    attributes_ = Value;
    Changed(false);
}

void TFieldDef::SetRequired(bool Value) {
    // Works on a copy of the set, so the other attributes, such as faReadonly, stay as they are.
    TFieldAttributes a = attributes_;
    if (Value) {
        a.Include(faRequired);
    } else {
        a.Exclude(faRequired);
    }
    SetAttributes(a);
}

void TFieldDef::SetInternalCalcField(bool Value) {
    internalCalcField_ = Value;
    Changed(false);
}

// The cast holds only while field definitions live in a TFieldDefs. CreateField allows for a null
// result and then leaves the field without a dataset.
TFieldDefs* TFieldDef::FieldDefs() const { return static_cast<TFieldDefs*>(Collection()); }

TField* TFieldDef::CreateField(TComponent* Owner) {
    const TFieldClass make = DefaultFieldClass(dataType_);
    if (make == nullptr) DatabaseErrorFmt("Field '%s' is of an unknown type", Name());
    TField* field = make(Owner);
    try {
        field->SetFieldName(Name());
        // Field classes set their type in their constructor; a blob field is then given the
        // definition's own type.
        if (auto* blob = dynamic_cast<TBlobField*>(field)) blob->SetBlobType(dataType_);
        // Only these types take their size from the definition (decimals for ftBCD). A field of
        // another type keeps the size its class gave it, whatever size_ says.
        if (dataType_ == ftString || dataType_ == ftFixedChar || dataType_ == ftWideString ||
            dataType_ == ftBytes || dataType_ == ftVarBytes || dataType_ == ftBCD) {
            field->SetSize(size_);
        }
        // Precision 0 means none was given, and the field keeps the one of its class.
        if (auto* bcd = dynamic_cast<TBCDField*>(field); bcd != nullptr && precision_ > 0) {
            bcd->Precision = precision_;
        }
        field->SetRequired(attributes_.Contains(faRequired));
        field->SetReadOnly(attributes_.Contains(faReadonly));
        if (internalCalcField_) field->SetFieldKind(fkInternalCalc);
        TFieldDefs* defs = FieldDefs();
        // Attaching comes last because SetDataSet refuses a second field of the same name, so the
        // name must be set by then. It also needs a closed dataset.
        if (defs != nullptr) field->SetDataSet(defs->DataSet());
    } catch (...) {
        // Nobody else has the pointer yet: the caller gets either a finished field or the
        // exception.
        delete field;
        throw;
    }
    return field;
}

void TFieldDef::Assign(const TPersistent* Source) {
    if (const auto* src = dynamic_cast<const TFieldDef*>(Source)) {
        // Going through SetDataType would reset the precision, and each setter would report its
        // own change. The number is copied too, so it may differ from the definition's position
        // here.
        InsideOwnerUpdate([&] {
            fieldNo_ = src->fieldNo_;
            SetName(src->Name());
            dataType_ = src->dataType_;
            size_ = src->size_;
            precision_ = src->precision_;
            attributes_ = src->attributes_;
            internalCalcField_ = src->internalCalcField_;
            Changed(false);
        });
        return;
    }
    TNamedItem::Assign(Source);
}

// ---- TFieldDefs ------------------------------------------------------------

TFieldDefs::TFieldDefs(TDataSet* ADataSet, TPersistent* AOwner)
    : TDefCollection(ADataSet, AOwner, "Field") {}

std::unique_ptr<TCollectionItem> TFieldDefs::CreateItem() { return std::make_unique<TFieldDef>(); }

TFieldDef* TFieldDefs::AddFieldDef() {
    auto* def = static_cast<TFieldDef*>(TCollection::Add());
    // The definition is already counted, so the first one gets number 1.
    def->SetFieldNo(Count());
    return def;
}

void TFieldDefs::Add(const std::string& Name, TFieldType DataType, int Size, bool Required) {
    if (Name.empty()) DatabaseError("Field name missing");
    InsideUpdate(*this, [&] {
        TFieldDef* def = AddFieldDef();
        try {
            def->SetName(Name);
        } catch (...) {
            // A refused name takes the new definition out again, so no nameless entry stays
            // behind.
            Delete(def->Index());
            throw;
        }
        def->SetDataType(DataType);
        def->SetSize(Size);
        def->SetRequired(Required);
    });
}

TFieldDef* TFieldDefs::Find(const std::string& Name) const {
    auto* def = static_cast<TFieldDef*>(TDefCollection::Find(Name));
    if (def == nullptr) DatabaseErrorFmt("Field '%s' not found", Name);
    return def;
}

void TFieldDefs::Update() {
    TDataSet* ds = DataSet();
    if (ds == nullptr) return;
    UpdateDefs([ds] { ds->InitFieldDefs(); });
}

// ---- TIndexDef -------------------------------------------------------------

std::string TIndexDef::Fields() const { return options_.Contains(ixExpression) ? std::string() : fields_; }

void TIndexDef::SetFields(const std::string& Value) {
    // The same field list still counts as a change on an expression index, because it turns the
    // index back into one on fields.
    if (Value == fields_ && !options_.Contains(ixExpression)) return;
    options_.Exclude(ixExpression);
    fields_ = Value;
    Changed(false);
}

void TIndexDef::SetDescFields(const std::string& Value) {
    if (Value == descFields_) return;
    if (!Value.empty()) options_.Include(ixDescending);
    descFields_ = Value;
    Changed(false);
}

void TIndexDef::SetCaseInsFields(const std::string& Value) {
    if (Value == caseInsFields_) return;
    if (!Value.empty()) options_.Include(ixCaseInsensitive);
    caseInsFields_ = Value;
    Changed(false);
}

void TIndexDef::SetExpression(const std::string& Value) {
    // fields_ keeps its text, but Fields() gives an empty string while ixExpression is set.
    expression_ = Value;
    if (!Value.empty()) options_.Include(ixExpression);
    Changed(false);
}

void TIndexDef::SetOptions(TIndexOptions Value) {
    if (Value == options_) return;
    options_ = Value;
    Changed(false);
}

void TIndexDef::Assign(const TPersistent* Source) {
    if (const auto* src = dynamic_cast<const TIndexDef*>(Source)) {
        // SetFields would drop ixExpression, and the setters for descending and case-insensitive
        // fields may add options, so the members are copied as they stand.
        InsideOwnerUpdate([&] {
            SetName(src->Name());
            fields_ = src->fields_;
            descFields_ = src->descFields_;
            caseInsFields_ = src->caseInsFields_;
            expression_ = src->expression_;
            source_ = src->source_;
            options_ = src->options_;
            Changed(false);
        });
        return;
    }
    TNamedItem::Assign(Source);
}

// ---- TIndexDefs ------------------------------------------------------------

TIndexDefs::TIndexDefs(TDataSet* ADataSet, TPersistent* AOwner)
    : TDefCollection(ADataSet, AOwner, "Index") {}

std::unique_ptr<TCollectionItem> TIndexDefs::CreateItem() { return std::make_unique<TIndexDef>(); }

TIndexDef* TIndexDefs::AddIndexDef() { return static_cast<TIndexDef*>(TCollection::Add()); }

void TIndexDefs::Add(const std::string& Name, const std::string& Fields, TIndexOptions Options) {
    // The inherited Find is named because this class's own raises when nothing is found. Indexes
    // without a name skip the check, so there may be several.
    if (!Name.empty() && TDefCollection::Find(Name) != nullptr) {
        DatabaseErrorFmt("Duplicate index name '%s'", Name);
    }
    InsideUpdate(*this, [&] {
        TIndexDef* def = AddIndexDef();
        def->SetName(Name);
        def->SetFields(Fields);
        // Must follow SetFields, which removes ixExpression; SetOptions then replaces the whole
        // set with Options.
        def->SetOptions(Options);
    });
}

TIndexDef* TIndexDefs::Find(const std::string& Name) const {
    auto* def = static_cast<TIndexDef*>(TDefCollection::Find(Name));
    if (def == nullptr) DatabaseErrorFmt("Index '%s' not found", Name);
    return def;
}

TIndexDef* TIndexDefs::GetIndexForFields(const std::string& Fields, bool CaseInsensitive) const {
    // Descending and expression indexes never fit. Without CaseInsensitive both case-sensitive and
    // case-insensitive indexes do.
    auto usable = [CaseInsensitive](const TIndexDef* def) {
        if (def->Options().Contains(ixDescending) || def->Options().Contains(ixExpression)) return false;
        return !CaseInsensitive || def->Options().Contains(ixCaseInsensitive);
    };
    // An exact match wins over a longer index earlier in the list: for "Name", an index on "Name"
    // is taken before one on "Name;City".
    for (int i = 0; i < Count(); ++i) {
        TIndexDef* def = Items(i);
        if (usable(def) && vovida::AnsiSameText(def->Fields(), Fields)) return def;
    }
    const std::size_t n = Fields.size();
    for (int i = 0; i < Count(); ++i) {
        TIndexDef* def = Items(i);
        const std::string f = def->Fields();
        if (!usable(def) || f.size() < n || !vovida::AnsiSameText(f.substr(0, n), Fields)) continue;
        // The match must end at a field boundary. For "Name" n is 4: "Name;City" has ";" at
        // position 4 and fits, "NameExt" has "E" there and doesn't.
        if (f.size() == n || f[n] == ';') return def;
    }
    return nullptr;
}

TIndexDef* TIndexDefs::FindIndexForFields(const std::string& Fields) const {
    TIndexDef* def = GetIndexForFields(Fields, false);
    if (def == nullptr) DatabaseErrorFmt("No index for fields '%s'", Fields);
    return def;
}

void TIndexDefs::Update() {
    TDataSet* ds = DataSet();
    if (ds == nullptr) return;
    UpdateDefs([ds] { ds->UpdateIndexDefs(); });
}

}  // namespace ostrel
