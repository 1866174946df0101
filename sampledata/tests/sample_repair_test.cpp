// Pack/Repair over damaged tables of the sample company: the engine's repair
// keeps a record whose checksum fails (with a new hash) and the pack reported
// such garbage as sound and counted its drops from the damaged header. Every
// row kept must equal a row from before the damage, the counts must be those
// kept and lost, the report must name what was dropped, and posting must post
// every voucher whose header and lines are whole.
#include <cstdlib>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "companydb/pack_form.h"
#include "ledger/jv_posting.h"
#include "sampledata/tests/sample_test_fixture.h"
#include "storage/lib/little_endian.h"
#include "tests/support/sampling.h"

namespace ostrel {
namespace {

using TRow = std::map<std::string, Variant>;

std::string RowText(const TRow& row) {
    std::string text;
    for (const auto& [name, value] : row) text += name + "=" + (value.IsNull() ? "<null>" : VarToStr(value)) + ";";
    return text;
}

std::string FileBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

enum class TDamage { Overwrite, CutEnd, CountHigh, CountLow, CountLowAndCut };

const char* DamageName(TDamage d) {
    switch (d) {
        case TDamage::Overwrite: return "64 bytes overwritten inside a record";
        case TDamage::CutEnd: return "100 bytes cut off the end";
        case TDamage::CountHigh: return "header count too high";
        case TDamage::CountLow: return "header count too low";
        case TDamage::CountLowAndCut: return "header count too low and 100 bytes cut off";
    }
    return "";
}

class SampleRepairTest : public SampleCompanyTest {};

TEST_F(SampleRepairTest, PackRepairKeepsOnlySoundRowsCountsTrulyAndPostingGoesOn) {
    const char* const tables[] = {"JV", "JVDet", "GLHist", "GLAccnt"};
    const TDamage damages[] = {TDamage::Overwrite, TDamage::CutEnd, TDamage::CountHigh, TDamage::CountLow,
                               TDamage::CountLowAndCut};
    // Each case makes and posts a sample company: by default every damage is
    // played on each table once, posted or not by turns (GLHist is posted only),
    // and under the sanitizers every other of those cases, which still plays
    // each damage on one table or more and each table posted; OSTREL_CRASH_FULL=1
    // plays each both ways. Which way each damage is played, and which half the
    // sanitizer build plays, turn with the sample seed (tests/support/sampling.h):
    // four seeds in a row play every case.
    const bool all = testsupport::FullCrashRun();
    const int sample = OSTREL_SANITIZED_BUILD ? 2 : 1;
    int cases = 0;
    int n = 0;
    std::int64_t played = 0;  // the cases played to their end
    for (const char* table : tables) {
        for (const bool posted : {false, true}) {
            // The sample's history rows come with posting.
            if (!posted && std::string(table) == "GLHist") continue;
            for (const TDamage damage : damages) {
                if (!all && std::string(table) != "GLHist" &&
                    posted != testsupport::SampledCase(static_cast<int>(damage), 2))
                    continue;
                if (!testsupport::SampledCase(cases++, sample, 0, 2)) continue;
                SCOPED_TRACE(std::string(table) + (posted ? " posted, " : " unposted, ") + DamageName(damage) + "; " +
                             testsupport::SampleNote());
                const std::string folder =
                    MakeSample("repair" + std::to_string(++n), Day(2027, 1, 15), TSampleCountry::Australia);
                if (posted) {
                    ASSERT_EQ(PostJournalVouchers(), mrOk);
                }
                std::multiset<std::string> before;
                for (const TRow& row : Rows(table).Rows) before.insert(RowText(row));
                // The vouchers and their lines as they were.
                std::map<int, std::multiset<std::string>> linesBefore;
                for (const TRow& l : Rows("JVDet").Rows) linesBefore[l.at("JVID").AsInteger()].insert(RowText(l));
                std::set<std::string> headersBefore;
                for (const TRow& v : Rows("JV").Rows) headersBefore.insert(RowText(v));
                main->tblCompany->Open();
                main->tblCompany->Close();
                CloseSession();

                const std::string data = folder + "/" + table + ".dat";
                std::string bytes = FileBytes(data);
                const std::int64_t rows = static_cast<std::int64_t>(before.size());
                const std::uint16_t recordSize = vovida::GetLE16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 45);
                auto setCount = [&](std::int64_t count) {
                    vovida::PutLE32(reinterpret_cast<std::uint8_t*>(bytes.data()) + 41, static_cast<std::uint32_t>(count));
                };
                std::int64_t lost = 0;
                switch (damage) {
                    case TDamage::Overwrite:
                        // Inside one record in the middle, past its prefix.
                        std::fill_n(bytes.end() - static_cast<std::ptrdiff_t>(recordSize) * (rows / 2) + 30, 64, '\xA5');
                        break;
                    case TDamage::CutEnd:
                        bytes.resize(bytes.size() - 100);
                        lost = (100 + recordSize - 1) / recordSize;
                        break;
                    case TDamage::CountHigh: setCount(rows + 33); break;
                    case TDamage::CountLow: setCount(rows - 67); break;
                    case TDamage::CountLowAndCut:
                        setCount(rows - 67);
                        bytes.resize(bytes.size() - 100);
                        lost = (100 + recordSize - 1) / recordSize;
                        break;
                }
                WriteBytes(data, bytes);

                ASSERT_TRUE(main->OpenCompany(QString(), QString::fromStdString(folder)));
                auto* pack = new TfrmPack();
                script_.Answer(mrOk);
                RunGuarded([&] { pack->btnOKClick(); });
                delete pack;
                ASSERT_FALSE(script_.Messages().empty());
                const std::string report = script_.Messages().back().text.toStdString();
                SCOPED_TRACE(report);
                EXPECT_TRUE(FileBytes(folder + "/" + table + ".dbk") == bytes) << "the backup is not the damaged original";

                // Every kept row is a row from before.
                std::multiset<std::string> after;
                for (const TRow& row : Rows(table).Rows) after.insert(RowText(row));
                std::multiset<std::string> remaining = before;
                for (const std::string& row : after) {
                    auto at = remaining.find(row);
                    EXPECT_NE(at, remaining.end()) << "kept a row that was not there: " << row;
                    if (at != remaining.end()) remaining.erase(at);
                }
                const std::int64_t kept = static_cast<std::int64_t>(after.size());
                const std::int64_t dropped = rows - kept;
                if (damage == TDamage::Overwrite) {
                    EXPECT_GE(dropped, 1);
                    EXPECT_LE(dropped, 2);
                } else {
                    EXPECT_EQ(dropped, lost);
                }
                const std::string line = std::string("\n\n") + table + ": repaired, " + std::to_string(kept) +
                                         " records kept, " + std::to_string(dropped) +
                                         (dropped == 1 ? " record dropped." : " records dropped.");
                EXPECT_NE(report.find(line), std::string::npos) << line;
                if (dropped > 0) {
                    const std::string named = damage == TDamage::Overwrite ? " damaged (checksum failed)."
                                                                           : " cut off the end of the file.";
                    EXPECT_NE(report.find(named), std::string::npos);
                }

                // A voucher whose lines no longer balance is named; the bookkeeper
                // deletes it, and posting then posts every other voucher.
                std::map<int, std::int64_t> sums;
                std::map<int, std::multiset<std::string>> linesAfter;
                for (const TRow& v : Rows("JV").Rows) sums[v.at("JVID").AsInteger()] = 0;
                for (const TRow& l : Rows("JVDet").Rows) {
                    const int jvid = l.at("JVID").AsInteger();
                    linesAfter[jvid].insert(RowText(l));
                    if (sums.count(jvid) && !l.at("GLAmount").IsNull()) sums[jvid] += l.at("GLAmount").AsCurrency().Value;
                    if (!sums.count(jvid)) {
                        EXPECT_NE(report.find(" of the voucher with JVID " + std::to_string(jvid) + " ha"), std::string::npos);
                    }
                }
                std::set<int> unbalanced;
                {
                    TVOVIDATable jv(nullptr);
                    jv.SetSessionName("mySession");
                    jv.SetDatabaseName("myDatabase");
                    jv.SetTableName("JV.DAT");
                    jv.Open();
                    for (jv.First(); !jv.Eof();) {
                        const int jvid = jv.FieldByName("JVID")->AsInteger();
                        if (sums.at(jvid) == 0) {
                            jv.Next();
                            continue;
                        }
                        unbalanced.insert(jvid);
                        const std::string name = "JV " + jv.FieldByName("JVNumber")->AsString() + " of period " +
                                                 jv.FieldByName("GLPeriod")->AsString() + "/" +
                                                 jv.FieldByName("GLYear")->AsString() +
                                                 ": its lines no longer balance.";
                        EXPECT_NE(report.find(name), std::string::npos) << name;
                        jv.Delete();
                    }
                }
                std::string refusal;
                try {
                    PostJournalVouchers();
                } catch (const std::exception& e) {
                    refusal = e.what();
                }
                // An account dropped from the chart leaves its vouchers refused by name.
                if (std::string(table) != "GLAccnt" || dropped == 0) {
                    EXPECT_EQ(refusal, "");
                }
                if (refusal.empty()) {
                    for (const TRow& v : Rows("JV").Rows) {
                        const int jvid = v.at("JVID").AsInteger();
                        const bool whole = headersBefore.count(RowText(v)) || v.at("Posted").AsBoolean();
                        if (whole && linesAfter[jvid] == linesBefore[jvid]) {
                            EXPECT_TRUE(v.at("Posted").AsBoolean()) << jvid;
                        }
                    }
                }
                std::int64_t total = 0;
                for (const TRow& h : Rows("GLHist").Rows) total += h.at("Amount").AsCurrency().Value;
                if (std::string(table) != "GLHist") {
                    EXPECT_EQ(total, 0);
                }
                main->tblCompany->Close();
                CloseSession();
                ++played;
            }
        }
    }
    EXPECT_EQ(testsupport::SampledShareFault(played, testsupport::SampledCount(cases, sample, 0, 2)), "");
}

}  // namespace
}  // namespace ostrel
