// Pack/Repair over the sample company with damaged index, BLOB and definition
// bytes: an index or empty BLOB file that could not be opened left a sound
// table unusable ("not the correct version", "not valid"), and damaged field
// definitions were "repaired" into garbage rows.
#include <gtest/gtest.h>

#include <QProgressBar>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "companydb/company_schema.h"
#include "companydb/pack_form.h"
#include "sampledata/tests/sample_test_fixture.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, just like an empty file. The comparisons
// below rest on this: a table without a .blb file gives "" before and after the repair.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file,
// so a ReadBytes on the next line sees the new bytes.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The data file's definition of field Number (from 1) begins here; its type,
// subtype, sizes and null flag offset lie from byte 164 to 173 of it.
std::size_t FieldDefinitionAt(int number) { return 512 + 768 * static_cast<std::size_t>(number - 1); }

// Counts from 1, as FieldDefinitionAt does, and gives 0 for a name the table lacks. The second
// field gives 2, whose definition begins at 512 + 768 = 1280.
int FieldNumber(const TCompanyTable& table, const std::string& name) {
    for (std::size_t i = 0; i < table.Fields.size(); ++i)
        if (name == table.Fields[i].Name) return static_cast<int>(i) + 1;
    return 0;
}

// FieldDefinitions overwrites a field's name and type; FieldLimits the rest of
// its definition (limits, default), which the program leaves empty.
enum class TDamage { IndexZeroed, IndexRemoved, BlobHeader, FieldDefinitions, FieldLimits };

class SamplePackRepairTest : public SampleCompanyTest {
protected:
    // The rows of Table read through each of its indexes, each set sorted: every
    // index must give every row.
    std::vector<std::vector<std::string>> RowsByEveryIndex(const TCompanyTable& table) {
        // The sets stand in the order of table.Indexes, so two results for the same table can be
        // compared with == index by index.
        std::vector<std::vector<std::string>> sets;
        for (const TCompanyIndex& index : table.Indexes) {
            TVOVIDATable t(nullptr);
            t.SetSessionName("mySession");
            t.SetDatabaseName("myDatabase");
            t.SetTableName(table.Name);
            t.SetIndexName(index.Name);
            t.Open();
            std::vector<std::string> rows;
            for (t.First(); !t.Eof(); t.Next()) {
                std::string row;
                for (int i = 0; i < t.Fields().Count(); ++i) {
                    TField* field = t.Fields()[i];
                    // Null gets a mark of its own, so a field that turned from null to an empty
                    // string, or back, shows up as a different row.
                    row += field->IsNull() ? "<null>;" : VarToStr(field->AsVariant()) + ";";
                }
                rows.push_back(row);
            }
            t.Close();
            // Sorting takes out the order the index gave, so records with equal keys may come back
            // in another order. Duplicates stay in, so a record read twice still makes the sets
            // differ.
            std::sort(rows.begin(), rows.end());
            sets.push_back(rows);
        }
        return sets;
    }
};

// Each kind of damage runs through the same steps on a fresh sample: note the rows, close the
// session, damage the files, reopen the company, run the pack form, then check its report and the
// files on disk. Index and BLOB damage must end in a full repair, damage to field definitions in a
// refusal that changes nothing.
TEST_F(SamplePackRepairTest, DamagedIndexBlobAndFieldDefinitions) {
    const struct {
        TDamage damage;
        std::vector<const char*> tables;
    } cases[] = {
        {TDamage::IndexZeroed, {"JV", "JVDet", "GLHist", "GLAccnt"}},
        {TDamage::IndexRemoved, {"JV", "JVDet", "GLHist", "GLAccnt"}},
        {TDamage::BlobHeader, {"GLAccnt"}},  // the only one of the four with a BLOB field
        {TDamage::FieldDefinitions, {"JV", "JVDet", "GLHist", "GLAccnt"}},
        {TDamage::FieldLimits, {"JV", "JVDet", "GLHist", "GLAccnt"}},
    };
    // The field whose definition the damage overwrites, per table.
    const std::map<std::string, std::string> damagedField = {
        {"JV", "TransDate"}, {"JVDet", "GLAmount"}, {"GLHist", "TransDate"}, {"GLAccnt", "AccountType"}};
    int n = 0;
    for (const auto& c : cases) {
        // The trace shows the enum's number, from 0 for IndexZeroed to 4 for FieldLimits.
        SCOPED_TRACE(static_cast<int>(c.damage));
        const std::string folder =
            MakeSample("pack" + std::to_string(++n), Day(2027, 1, 15), TSampleCountry::Canada);
        std::map<std::string, TSampleRows> before;
        std::map<std::string, std::vector<std::vector<std::string>>> beforeByIndex;
        for (const char* name : c.tables) {
            // These must be read before the damage, since they are what the repaired tables are
            // measured against.
            before[name] = Rows(name);
            beforeByIndex[name] = RowsByEveryIndex(*FindCompanyTable(name));
        }
        main->tblCompany->Open();
        main->tblCompany->Close();
        // The session is closed before the files are rewritten, so the bytes are not changed
        // beneath it.
        CloseSession();

        // The damage, and each damaged file's bytes.
        std::map<std::string, std::string> damaged;
        for (const char* name : c.tables) {
            const std::string base = folder + "/" + name;
            switch (c.damage) {
                case TDamage::IndexZeroed: {
                    const std::string path = base + ".idx";
                    // The file keeps its length and only its contents become zero, so this case
                    // differs from a missing or cut index.
                    WriteBytes(path, std::string(ReadBytes(path).size(), '\0'));
                    damaged[name] = ReadBytes(path);
                    break;
                }
                case TDamage::IndexRemoved: fs::remove(base + ".idx"); break;
                case TDamage::BlobHeader: {
                    const std::string path = base + ".blb";
                    std::string bytes = ReadBytes(path);
                    // Writes over the first 64 bytes in place, so the file must hold at least that
                    // many.
                    std::fill_n(bytes.begin(), 64, '\xA5');
                    WriteBytes(path, bytes);
                    damaged[name] = bytes;
                    break;
                }
                case TDamage::FieldDefinitions:
                case TDamage::FieldLimits: {
                    const std::string path = base + ".dat";
                    std::string bytes = ReadBytes(path);
                    const int number = FieldNumber(*FindCompanyTable(name), damagedField.at(name));
                    // Field number 0 would wrap round in FieldDefinitionAt and give an offset
                    // outside the definitions.
                    ASSERT_GT(number, 0);
                    // For field 2, beginning at 1280, FieldDefinitions overwrites bytes 1430 to
                    // 1493, which takes in the type and sizes at 164 to 173 of the definition.
                    // FieldLimits overwrites 1700 to 1763 and leaves those intact. Both stay
                    // inside the field's own 768 bytes.
                    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(FieldDefinitionAt(number) +
                                                                       (c.damage == TDamage::FieldLimits ? 420 : 150)),
                                64,
                                '\xA5');
                    WriteBytes(path, bytes);
                    damaged[name] = bytes;
                    break;
                }
            }
        }
        std::map<std::string, std::map<std::string, std::string>> filesBefore;  // of the unrepairable tables
        // Read after the damage and before the repair, so "unchanged" below means still damaged in
        // the same way.
        for (const char* name : c.tables)
            for (const char* extension : {".dat", ".idx", ".blb"})
                filesBefore[name][extension] = ReadBytes(folder + "/" + name + extension);

        ASSERT_TRUE(main->OpenCompany(QString(), QString::fromStdString(folder)));
        auto* pack = new TfrmPack();
        // The answer has to be ready before the click, because the report comes up while
        // btnOKClick runs.
        script_.Answer(mrOk);  // the report
        RunGuarded([&] { pack->btnOKClick(); });
        // The bar must end at the same value in every case, whether the tables were repaired or
        // refused. It is read here because the form is deleted next.
        EXPECT_EQ(pack->ProgressBar1->value(), 55);
        delete pack;
        // Calling back() on an empty list would be undefined, so the test stops here if no message
        // came.
        ASSERT_FALSE(script_.Messages().empty());
        const std::string report = script_.Messages().back().text.toStdString();
        SCOPED_TRACE(report);
        EXPECT_EQ(report.find("is not the correct version"), std::string::npos);
        EXPECT_EQ(report.find("is not valid"), std::string::npos);

        for (const char* name : c.tables) {
            SCOPED_TRACE(name);
            const std::string base = folder + "/" + name;
            if (c.damage == TDamage::FieldDefinitions || c.damage == TDamage::FieldLimits) {
                // Unrepairable, with the reason; nothing written, so no garbage rows.
                const TCompanyTable& table = *FindCompanyTable(name);
                const int number = FieldNumber(table, damagedField.at(name));
                const TCompanyField& field = table.Fields[static_cast<std::size_t>(number - 1)];
                // The text stops before the type's name, so the check does not depend on how the
                // report words each type.
                const std::string line = std::string(name) + ": could not be repaired: the field definitions in " +
                                         name + ".dat are damaged (field " + std::to_string(number) +
                                         " should be " + field.Name + ", a ";
                EXPECT_NE(report.find(line), std::string::npos) << line;
                EXPECT_NE(report.find("The table's files are left as they are.\nRestore the company from its last backup."),
                          std::string::npos);
                // Comparing inside EXPECT_TRUE makes a failure print the extension and not the
                // binary contents.
                for (const char* extension : {".dat", ".idx", ".blb"})
                    EXPECT_TRUE(ReadBytes(base + extension) == filesBefore[name][extension]) << extension;
                // A refused table must not get a backup of its data file either.
                EXPECT_FALSE(fs::exists(base + ".dbk"));
                continue;
            }
            // The table opens and every index gives every row it had.
            EXPECT_EQ(RowsByEveryIndex(*FindCompanyTable(name)), beforeByIndex[name]);
            // The count comes from the undamaged sample. No record may be dropped, since in these
            // cases the damage never touched the .dat file.
            const std::string heading = "\n\n" + std::string(name) + ": repaired, " +
                                        std::to_string(before[name].size()) + " records kept, 0 records dropped.\n";
            EXPECT_NE(report.find(heading), std::string::npos) << heading;
            switch (c.damage) {
                case TDamage::IndexZeroed:
                    EXPECT_NE(report.find(std::string(name) +
                                          ".idx was damaged (not of another version): it was made anew from "
                                          "the records."),
                              std::string::npos);
                    // The backup must hold the damaged bytes exactly, so it has to be taken before
                    // the new index is written.
                    EXPECT_TRUE(ReadBytes(base + ".ibk") == damaged[name]) << "the backup is not the damaged index";
                    break;
                case TDamage::IndexRemoved:
                    // The company's open may have made a bare index file meanwhile.
                    EXPECT_TRUE(report.find(std::string(name) + ".idx was missing: it was made anew") !=
                                    std::string::npos ||
                                report.find(std::string(name) +
                                            ".idx did not hold the table's indexes: it was made anew") !=
                                    std::string::npos);
                    break;
                case TDamage::BlobHeader:
                    EXPECT_NE(report.find(std::string(name) +
                                          ".blb was damaged (not of another version) and held no data: it was "
                                          "made anew, empty."),
                              std::string::npos);
                    EXPECT_TRUE(ReadBytes(base + ".bbk") == damaged[name]) << "the backup is not the damaged file";
                    break;
                // Not reached, as these two cases left through the continue above; they are listed
                // so that the switch names every kind of damage.
                case TDamage::FieldDefinitions:
                case TDamage::FieldLimits: break;
            }
            EXPECT_FALSE(fs::exists(base + ".idx.damaged"));
            EXPECT_FALSE(fs::exists(base + ".blb.damaged"));
        }
        main->tblCompany->Close();
        CloseSession();
    }
}

// A BLOB file that records refer to can't be made anew empty: the table is
// named unrepairable and left as it was.
TEST_F(SamplePackRepairTest, DamagedBlobFileThatHoldsNotesIsLeftAsItWas) {
    const std::string folder = MakeSample("notes", Day(2027, 1, 15), TSampleCountry::Canada);
    {
        // Gives the first account a note, so that a record refers to data in the .blb file. This
        // is what sets the test apart from the BlobHeader case, where the file holds no data and
        // may be made anew. The inner block ends the table's life before the session is closed.
        TVOVIDATable t(nullptr);
        t.SetSessionName("mySession");
        t.SetDatabaseName("myDatabase");
        t.SetTableName("GLAccnt");
        t.Open();
        t.First();
        t.Edit();
        t.FieldByName("Notes")->SetAsString("kept in the BLOB file");
        t.Post();
        t.Close();
    }
    main->tblCompany->Open();
    main->tblCompany->Close();
    CloseSession();
    const std::string base = folder + "/GLAccnt";
    std::string bytes = ReadBytes(base + ".blb");
    std::fill_n(bytes.begin(), 64, '\xA5');
    WriteBytes(base + ".blb", bytes);
    // Taken after the note was posted, so the data file compared below includes the record that
    // refers to the BLOB.
    const std::string data = ReadBytes(base + ".dat"), index = ReadBytes(base + ".idx");

    ASSERT_TRUE(main->OpenCompany(QString(), QString::fromStdString(folder)));
    auto* pack = new TfrmPack();
    script_.Answer(mrOk);
    RunGuarded([&] { pack->btnOKClick(); });
    delete pack;
    ASSERT_FALSE(script_.Messages().empty());
    const std::string report = script_.Messages().back().text.toStdString();
    EXPECT_NE(report.find("\n\nGLAccnt: could not be repaired: GLAccnt.blb is damaged and records refer to data "
                          "in it. The table's files are left as they are."),
              std::string::npos)
        << report;
    // Here bytes is the damaged content: the broken header must still be there, neither mended nor
    // replaced by an empty file.
    EXPECT_TRUE(ReadBytes(base + ".blb") == bytes);
    EXPECT_TRUE(ReadBytes(base + ".dat") == data);
    EXPECT_TRUE(ReadBytes(base + ".idx") == index);
    main->tblCompany->Close();
    CloseSession();
}

}  // namespace
}  // namespace ostrel
