// The sample company's tests: the main window with short lock waits, sample
// companies written into new company databases in temporary folders, and the
// rows of a table read back in their stored order.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "companydb/company_schema.h"
#include "sampledata/sample_data.h"
#include "shell/tests/company_test_fixture.h"

namespace ostrel {

// A table's rows in record order, each field by name.
struct TSampleRows {
    std::vector<std::map<std::string, Variant>> Rows;

    std::size_t size() const { return Rows.size(); }
    const std::map<std::string, Variant>& operator[](std::size_t i) const { return Rows.at(i); }
    // The first row whose field Key holds Value.
    const std::map<std::string, Variant>& Find(const std::string& key, const Variant& value) const {
        for (const auto& row : Rows) {
            if (VarSameValue(row.at(key), value)) return row;
        }
        throw std::out_of_range("no row with " + key + " = " + VarToStr(value));
    }
};

class SampleCompanyTest : public CompanyTest {
protected:
    static vovida::TDateTime Day(int year, int month, int day) {
        vovida::TDateTime date = 0;
        vovida::TryEncodeDate(year, month, day, date);
        return date;
    }

    // A new company database in the folder Name, filled with the sample rows
    // of the country for today; "myDatabase" stays on it.
    std::string MakeSample(const std::string& name, vovida::TDateTime today, TSampleCountry country) {
        const std::string folder = home_.file(name);
        CloseSession();
        CreateTables(folder);
        WriteSampleData(SampleDatesOf(today), country);
        return folder;
    }

    // The rows of a table of "myDatabase".
    static TSampleRows Rows(const char* table) {
        TVOVIDATable t(nullptr);
        t.SetSessionName("mySession");
        t.SetDatabaseName("myDatabase");
        t.SetTableName(table);
        t.Open();
        TSampleRows rows;
        for (t.First(); !t.Eof(); t.Next()) {
            std::map<std::string, Variant> row;
            for (int i = 0; i < t.Fields().Count(); ++i) {
                TField* field = t.Fields()[i];
                row[field->FieldName()] = field->IsNull() ? Variant::Null() : field->AsVariant();
            }
            rows.Rows.push_back(std::move(row));
        }
        return rows;
    }

    // Every company table as text, one line per row, for comparing two runs.
    static std::string Dump() {
        std::string text;
        for (const TCompanyTable& table : CompanyTables()) {
            text += std::string("[") + table.Name + "]\n";
            for (const auto& row : Rows(table.Name).Rows) {
                for (const auto& [name, value] : row) {
                    text += name + "=" + (value.IsNull() ? "<null>" : VarToStr(value)) + ";";
                }
                text += "\n";
            }
        }
        return text;
    }
};

}  // namespace ostrel
