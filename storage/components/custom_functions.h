// The custom SQL functions an application declares on the engine component: a
// name, a result type and the types of the parameters. The engine reads the
// declarations into its function list at each start (BuildEngineFunctionList)
// and asks the engine component's OnCustomFunction to compute each call. The
// declarations can't change while the engine runs. A function named twice shares
// the first declaration's name and result type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/collection.h"
#include "platform/db_types.h"
#include "storage/engine/engine_hooks.h"

namespace ostrel {

class TVOVIDAFunctionParam : public TCollectionItem {
public:
    TFieldType DataType() const { return dataType_; }
    // Refused while the engine is active, unless unchanged.
    void SetDataType(TFieldType Value);
    void Assign(const TPersistent* Source) override;

private:
    TFieldType dataType_ = ftUnknown;
};

class TVOVIDAFunctionParams : public TOwnedCollection {
public:
    explicit TVOVIDAFunctionParams(TPersistent* AOwner = nullptr) : TOwnedCollection(AOwner) {}
    TVOVIDAFunctionParam* Items(int Index) const {
        return static_cast<TVOVIDAFunctionParam*>(TCollection::Items(Index));
    }
    TVOVIDAFunctionParam* AddParam() { return static_cast<TVOVIDAFunctionParam*>(TCollection::Add()); }
    // Refused while the engine is active.
    void Assign(const TPersistent* Source) override;

protected:
    std::unique_ptr<TCollectionItem> CreateItem() override { return std::make_unique<TVOVIDAFunctionParam>(); }
};

class TVOVIDAFunction : public TCollectionItem {
public:
    TVOVIDAFunction();
    ~TVOVIDAFunction() override;

    // Name and result type are those of the first function of the same name.
    const std::string& Name() const;
    void SetName(const std::string& Value);
    TFieldType ResultType() const;
    void SetResultType(TFieldType Value);
    TVOVIDAFunctionParams& Params() { return *params_; }
    const TVOVIDAFunctionParams& Params() const { return *params_; }
    // Refused while the engine is active.
    void SetParams(const TVOVIDAFunctionParams& Value);
    void Assign(const TPersistent* Source) override;
    std::string GetDisplayName() const override;

private:
    friend class TVOVIDAFunctions;
    TVOVIDAFunction* Resolved() const;

    std::string name_;
    TFieldType resultType_ = ftUnknown;
    std::unique_ptr<TVOVIDAFunctionParams> params_;
};

class TVOVIDAFunctions : public TOwnedCollection {
public:
    explicit TVOVIDAFunctions(TPersistent* AOwner = nullptr) : TOwnedCollection(AOwner) {}

    // The function that holds the declaration of the Index-th item.
    TVOVIDAFunction* GetItem(int Index) const;
    TVOVIDAFunction* AddFunction() { return static_cast<TVOVIDAFunction*>(TCollection::Add()); }
    // The first function of that name (without regard to case), or none.
    TVOVIDAFunction* FindFunction(const std::string& Name) const;
    // Raises "Function '%s' not found".
    TVOVIDAFunction* FunctionByName(const std::string& Name) const;
    // Refused while the engine is active.
    void Assign(const TPersistent* Source) override;

    // The engine's function list: one entry per function in order. Raises "No
    // function result type for function '%s'", "Function parameter data type
    // missing for function '%s'", and refuses more than Capacity functions or more
    // than 64 parameters of one.
    void BuildEngineFunctionList(std::vector<vovida::TEngineFunction>& List, std::uint16_t Capacity) const;

protected:
    std::unique_ptr<TCollectionItem> CreateItem() override { return std::make_unique<TVOVIDAFunction>(); }
};

}  // namespace ostrel
