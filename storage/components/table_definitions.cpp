/*
 * Keeps a table's field and index definitions as collection items and copies them to and from the
 * dataset framework's own definitions. The setters here store a value and call Changed, while
 * copies run inside an update bracket so that a whole item goes over as one change. Neither
 * collection reads the engine itself: Update goes through the dataset, and the table's overrides
 * clear and refill the collection. The order in which an item is filled matters, because setting a
 * type resets the size and setting index options can copy the field list into the descending list.
 */
#include "storage/components/table_definitions.h"

#include "platform/dataset.h"
#include "platform/db_error.h"
#include "platform/field_defs.h"
#include "storage/components/field_type_map.h"
#include "storage/lib/ansi_text.h"

namespace ostrel {

// ---- TVOVIDAFieldDef --------------------------------------------------------

void TVOVIDAFieldDef::SetDataType(TFieldType Value) {
    // A size set before the type is lost here, so whoever fills a definition sets the type first
    // and the size second.
    dataType_ = Value;
    size_ = DefaultFieldSize(Value);
    Changed(false);
}

void TVOVIDAFieldDef::SetSize(int Value) {
    size_ = Value;
    Changed(false);
    // A zero size and a still unknown type pass without a check, so a definition can be filled
    // step by step.
    if (dataType_ != ftUnknown && size_ != 0) CheckFieldSize(dataType_, size_);
}

void TVOVIDAFieldDef::SetAttributes(TFieldAttributes Value) {
    attributes_ = Value;
    Changed(false);
}

// Changes a copy of the set and hands it to SetAttributes, which keeps the other attributes and
// leaves the reporting of the change in one place.
void TVOVIDAFieldDef::SetRequired(bool Value) {
    TFieldAttributes a = attributes_;
    if (Value) {
        a.Include(faRequired);
    } else {
        a.Exclude(faRequired);
    }
    SetAttributes(a);
}

void TVOVIDAFieldDef::Assign(const TPersistent* Source) {
    if (const auto* def = dynamic_cast<const TFieldDef*>(Source)) {
        InsideOwnerUpdate([&] {
            fieldNo_ = def->FieldNo();
            SetName(def->Name());
            // Type and size are written directly. SetDataType would replace the size by the
            // default, and SetSize could refuse a size that the source already holds. The
            // SetAttributes call that follows reports the change.
            dataType_ = def->DataType();
            size_ = def->Size();
            SetAttributes(def->Attributes());
        });
        return;
    }
    if (const auto* def = dynamic_cast<const TVOVIDAFieldDef*>(Source)) {
        InsideOwnerUpdate([&] {
            fieldNo_ = def->fieldNo_;
            SetName(def->Name());
            dataType_ = def->dataType_;
            size_ = def->size_;
            SetAttributes(def->attributes_);
            DefaultValue = def->DefaultValue;
            MinValue = def->MinValue;
            MaxValue = def->MaxValue;
            Description = def->Description;
            CharCase = def->CharCase;
            Compression = def->Compression;
        });
        return;
    }
    TNamedItem::Assign(Source);
}

// Any target other than a TFieldDef is left to the base class. The engine's extra values (default,
// minimum, maximum, description, case, compression) have no place in a TFieldDef and are not
// carried over.
void TVOVIDAFieldDef::AssignTo(TPersistent* Dest) const {
    auto* def = dynamic_cast<TFieldDef*>(Dest);
    if (def == nullptr) {
        TNamedItem::AssignTo(Dest);
        return;
    }
    auto copy = [&] {
        def->SetFieldNo(fieldNo_);
        def->SetName(Name());
        def->SetDataType(dataType_);
        def->SetSize(size_);
        def->SetPrecision(0);
        def->SetAttributes(attributes_);
        def->SetInternalCalcField(false);
    };
    // A definition that belongs to a collection is changed inside that collection's update
    // bracket; a free-standing one has no bracket to open.
    if (def->Collection() != nullptr) {
        InsideUpdate(*def->Collection(), copy);
    } else {
        copy();
    }
}

// ---- TVOVIDAFieldDefs -------------------------------------------------------

TVOVIDAFieldDefs::TVOVIDAFieldDefs(TDataSet* ADataSet, TPersistent* AOwner)
    : TDefCollection(ADataSet, AOwner, "Field") {}

std::unique_ptr<TCollectionItem> TVOVIDAFieldDefs::CreateItem() {
    // AddFieldDef and Items cast to TVOVIDAFieldDef without a check, which holds because the items
    // are made here.
    return std::make_unique<TVOVIDAFieldDef>();
}

TVOVIDAFieldDef* TVOVIDAFieldDefs::AddFieldDef() { return static_cast<TVOVIDAFieldDef*>(TCollection::Add()); }

void TVOVIDAFieldDefs::Add(const std::string& Name, TFieldType DataType, int Size, bool Required,
                           const std::string& DefaultValue, const std::string& MinValue,
                           const std::string& MaxValue, const std::string& Description,
                           TFieldCharCase CharCase, std::uint8_t Compression) {
    // Number 0 marks the field's number as not known yet; CreateTable later numbers the
    // definitions by position.
    AddNumbered(0, Name, DataType, Size, Required, DefaultValue, MinValue, MaxValue, Description,
                CharCase, Compression);
}

void TVOVIDAFieldDefs::AddNumbered(int FieldNo, const std::string& Name, TFieldType DataType,
                                   int Size, bool Required, const std::string& DefaultValue,
                                   const std::string& MinValue, const std::string& MaxValue,
                                   const std::string& Description, TFieldCharCase CharCase,
                                   std::uint8_t Compression) {
    // Checked before an item is added, so this error needs no undoing.
    if (Name.empty()) DatabaseError("Field name missing");
    InsideUpdate(*this, [&] {
        TVOVIDAFieldDef* def = AddFieldDef();
        try {
            def->SetFieldNo(FieldNo);
            def->SetName(Name);
            // The type goes before the size, since SetDataType overwrites the size. A Size of 0 is
            // then stored as 0: it replaces the type's default and is not checked.
            def->SetDataType(DataType);
            def->SetSize(Size);
            def->SetRequired(Required);
            def->DefaultValue = DefaultValue;
            def->MinValue = MinValue;
            def->MaxValue = MaxValue;
            def->Description = Description;
            def->CharCase = CharCase;
            def->Compression = Compression;
        } catch (...) {
            // A refused definition leaves the collection as it was.
            TCollection::Delete(def->Index());
            throw;
        }
    });
}

// Hides the base class's Find, which gives null for an unknown name; this one raises, so callers
// use the result without a null test.
TVOVIDAFieldDef* TVOVIDAFieldDefs::Find(const std::string& Name) const {
    auto* def = static_cast<TVOVIDAFieldDef*>(TDefCollection::Find(Name));
    if (def == nullptr) DatabaseErrorFmt("Field '%s' not found", Name);
    return def;
}

void TVOVIDAFieldDefs::Update() {
    if (DataSet() == nullptr) return;
    TFieldDefs& defs = DataSet()->FieldDefs();
    // The Updated flag is handed to the framework's definitions before their update and taken back
    // after it, so both collections agree on whether they are current. The refill itself comes
    // from the table's InitFieldDefs, which fills both.
    defs.SetUpdated(Updated());
    defs.Update();
    SetUpdated(defs.Updated());
}

// ---- TVOVIDAIndexDef --------------------------------------------------------

std::string TVOVIDAIndexDef::Fields() const {
    return options_.Contains(ixExpression) ? std::string() : fields_;
}

void TVOVIDAIndexDef::SetFields(const std::string& Value) {
    // The same text still counts as a change on an expression index, because setting fields turns
    // it into a plain field index.
    if (Value == fields_ && !options_.Contains(ixExpression)) return;
    options_.Exclude(ixExpression);
    fields_ = Value;
    Changed(false);
}

void TVOVIDAIndexDef::SetDescFields(const std::string& Value) {
    if (Value == descFields_) return;
    if (!Value.empty()) options_.Include(ixDescending);
    descFields_ = Value;
    Changed(false);
}

void TVOVIDAIndexDef::SetOptions(TIndexOptions Value) {
    if (Value == options_) return;
    options_ = Value;
    // Works only when the fields are already set: with fields "A;B" and no descending list, adding
    // ixDescending makes the list "A;B". With no fields yet, the list stays empty.
    if (options_.Contains(ixDescending) && descFields_.empty()) descFields_ = fields_;
    Changed(false);
}

std::string TVOVIDAIndexDef::GetDisplayName() const {
    std::string name = TNamedItem::GetDisplayName();
    if (name.empty() && options_.Contains(ixPrimary)) name = "<Primary>";
    return name;
}

void TVOVIDAIndexDef::Assign(const TPersistent* Source) {
    if (const auto* def = dynamic_cast<const TIndexDef*>(Source)) {
        InsideOwnerUpdate([&] {
            SetName(def->Name());
            SetFields(def->Fields());
            SetDescFields(def->DescFields());
            // Options go last. SetFields would drop ixExpression again, and with the descending
            // list already in place SetOptions does not fill it with all the fields.
            SetOptions(def->Options());
            Compression = icNone;
        });
        return;
    }
    if (const auto* def = dynamic_cast<const TVOVIDAIndexDef*>(Source)) {
        InsideOwnerUpdate([&] {
            SetName(def->Name());
            SetFields(def->Fields());
            SetDescFields(def->DescFields());
            SetOptions(def->Options());
            Compression = def->Compression;
        });
        return;
    }
    TNamedItem::Assign(Source);
}

void TVOVIDAIndexDef::AssignTo(TPersistent* Dest) const {
    auto* def = dynamic_cast<TIndexDef*>(Dest);
    if (def == nullptr) {
        TNamedItem::AssignTo(Dest);
        return;
    }
    auto copy = [&] {
        def->SetName(Name());
        def->SetFields(Fields());
        def->SetDescFields(descFields_);
        def->SetOptions(options_);
    };
    if (def->Collection() != nullptr) {
        InsideUpdate(*def->Collection(), copy);
    } else {
        copy();
    }
}

// ---- TVOVIDAIndexDefs -------------------------------------------------------

TVOVIDAIndexDefs::TVOVIDAIndexDefs(TDataSet* ADataSet, TPersistent* AOwner)
    : TDefCollection(ADataSet, AOwner, "Index") {}

std::unique_ptr<TCollectionItem> TVOVIDAIndexDefs::CreateItem() {
    return std::make_unique<TVOVIDAIndexDef>();
}

TVOVIDAIndexDef* TVOVIDAIndexDefs::AddIndexDef() { return static_cast<TVOVIDAIndexDef*>(TCollection::Add()); }

// The name is checked before anything is added, so a duplicate leaves the collection untouched.
void TVOVIDAIndexDefs::Add(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                           const std::string& DescFields, TIndexCompression Compression) {
    if (IndexOf(Name) >= 0) DatabaseErrorFmt("Duplicate index name '%s'", Name);
    TVOVIDAIndexDef* def = AddIndexDef();
    def->SetName(Name);
    def->SetFields(Fields);
    def->SetDescFields(DescFields);
    TIndexOptions options = Options;
    // SetOptions replaces the whole set, which would drop the ixDescending that SetDescFields has
    // just added. With Options holding only ixUnique and DescFields "B", the index ends with both
    // ixUnique and ixDescending.
    if (def->Options().Contains(ixDescending)) options.Include(ixDescending);
    def->SetOptions(options);
    def->Compression = Compression;
}

TVOVIDAIndexDef* TVOVIDAIndexDefs::Find(const std::string& Name) const {
    auto* def = static_cast<TVOVIDAIndexDef*>(TDefCollection::Find(Name));
    if (def == nullptr) DatabaseErrorFmt("Index '%s' not found", Name);
    return def;
}

TVOVIDAIndexDef* TVOVIDAIndexDefs::FindIndexForFields(const std::string& Fields, bool CaseInsensitive) {
    // This may clear and refill the collection, so definition pointers taken before the call must
    // not be used after it.
    Update();
    // With CaseInsensitive set only case-insensitive indexes qualify; without it both kinds do.
    // Descending and expression indexes are passed over in either case.
    auto skipped = [&](const TVOVIDAIndexDef* def) {
        const TIndexOptions options = def->Options();
        return options.Contains(ixDescending) || options.Contains(ixExpression) ||
               (CaseInsensitive && !options.Contains(ixCaseInsensitive));
    };
    for (int i = 0; i < Count(); ++i) {
        TVOVIDAIndexDef* def = Items(i);
        if (!skipped(def) && vovida::AnsiSameText(def->Fields(), Fields)) return def;
    }
    // The second pass runs only when no index matches exactly, so an exact match wins even if it
    // stands later in the list. A prefix must end at a separator: for "A" the index "A;B" matches,
    // but "AB" does not.
    for (int i = 0; i < Count(); ++i) {
        TVOVIDAIndexDef* def = Items(i);
        if (skipped(def)) continue;
        const std::string fields = def->Fields();
        if (fields.size() < Fields.size()) continue;
        if (!vovida::AnsiSameText(fields.substr(0, Fields.size()), Fields)) continue;
        if (fields.size() == Fields.size() || fields[Fields.size()] == ';') return def;
    }
    return nullptr;
}

TVOVIDAIndexDef* TVOVIDAIndexDefs::GetIndexForFields(const std::string& Fields) {
    TVOVIDAIndexDef* def = FindIndexForFields(Fields, false);
    if (def == nullptr) DatabaseErrorFmt("No index for fields '%s'", Fields);
    return def;
}

void TVOVIDAIndexDefs::Update() {
    if (DataSet() == nullptr) return;
    TDataSet* table = DataSet();
    // The refill is the table's UpdateIndexDefs, handed over as a callback; without a dataset the
    // definitions stay as the program set them.
    UpdateDefs([table] { table->UpdateIndexDefs(); });
}

}  // namespace ostrel
