// Every prefix of statements of every kind, and seeded byte mutations of them,
// either parse or raise 11949: no crash, no leak (the sanitizer build checks), no
// other exception. OSTREL_SQL_MUTATIONS=n plays n mutations (3000 by default) from
// OSTREL_SQL_SEED (1); a failure names its seed and text.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "storage/sql/tests/sql_test_support.h"

namespace {

using sqltest::SqlTest;

// Supplies the texts that both tests below cut or mutate and pass to ParsesOrRefuses, which
// accepts a parse as well as a parse error. The mutation test picks an entry by a random number
// modulo the size of the list, so adding, removing or moving entries changes what a given seed
// plays. Neighbouring literals join into one statement; a lost comma would merge two entries.
const std::vector<std::string> kStatements = {
    "SELECT DISTINCT a, t.b AS x, COUNT(*), SUM(c) total, 1 + MAX(d) INTO \"\\Memory\\w\" FROM t "
    "x EXCLUSIVE LEFT OUTER JOIN u ON x.a = u.a AND u.b BETWEEN ? AND ? WHERE a IN (SELECT b FROM "
    "v WHERE c = ?) GROUP BY a, 2 HAVING SUM(c) > 1 ORDER BY 1 DESC, a NOCASE TOP 5 LOCALE CODE 0 "
    "ENCRYPTED WITH 'pw' NOJOINOPTIMIZE JOINOPTIMIZECOSTS;",
    "(SELECT a FROM t) UNION ALL (SELECT b FROM u) INTERSECT SELECT c FROM v EXCEPT DISTINCT "
    "SELECT d FROM w ORDER BY 1",
    "SELECT @@IDENTITY",
    "SELECT * FROM ((a INNER JOIN b ON a.x = b.x) RIGHT JOIN c ON c.y = b.y), d",
    "INSERT INTO t x (a, b) VALUES (?, 'It''s') COMMIT INTERVAL 10 FLUSH",
    "INSERT INTO t (SELECT * FROM u WHERE a NOT IN (SELECT a FROM v)) COMMIT FLUSH",
    "INSERT INTO t SELECT 1, a FROM u COMMIT INTERVAL 100",
    "UPDATE t AS x EXCLUSIVE SET x.a = u.b + ?, c = NULL FROM t x, u JOIN v ON u.k = v.k WHERE "
    "x.k = u.k COMMIT INTERVAL 5 NOJOINOPTIMIZE",
    "DELETE FROM t x LEFT JOIN u ON x.k = u.k, v WHERE u.k IS NULL COMMIT FLUSH JOINOPTIMIZECOSTS",
    "CREATE TABLE IF NOT EXISTS \"data/t.dat\" (a INTEGER NOT NULL PRIMARY KEY, b VARCHAR(20) "
    "DESCRIPTION 'B' DEFAULT 'x' MIN 'a' MAX 'z' CHARCASE UPPER, c NUMERIC(10,2) DEFAULT -5, d "
    "BLOB COMPRESS 6, CONSTRAINT k UNIQUE NOCASE PRIMARY KEY (a DESC) COMPRESS FULL TEXT INDEX (b) "
    "STOP WORDS 'a an' SPACE CHARS ' -' INCLUDE CHARS 'abc' DESCRIPTION 'T' INDEX PAGE SIZE 8192 "
    "BLOB BLOCK SIZE 1024 LOCALE \"ANSI Standard\" ENCRYPTED WITH 's' USER MAJOR VERSION 2 USER "
    "MINOR VERSION 1 LAST AUTOINC 9)",
    "ALTER TABLE IF EXISTS t ADD COLUMN IF NOT EXISTS c INTEGER AT 2 NOT NULL, REDEFINE b b2 "
    "CHAR(10) DEFAULT 'q', DROP COLUMN IF EXISTS d, ADD PRIMARY KEY (c), DROP CONSTRAINT k "
    "PRIMARY KEY, DESCRIPTION 'x' NOBACKUP",
    "CREATE UNIQUE NOCASE INDEX IF NOT EXISTS i ON t (a DESC, b ASC) COMPRESS DUPBYTE",
    "DROP TABLE IF EXISTS \"\\memory\\t\"",
    "DROP INDEX IF EXISTS t.i",
    "RENAME TABLE IF EXISTS db\\t TO u",
    "EMPTY TABLE t; VERIFY TABLE u",
    "REPAIR TABLE t FORCEINDEXREBUILD",
    "OPTIMIZE TABLE t ON i NOBACKUP",
    "UPGRADE TABLE t",
    "EXPORT TABLE t EXCLUSIVE TO \"/tmp/x.txt\" DELIMITER ';' WITH HEADERS COLUMNS (a, b) DATE "
    "'dd.mm.yyyy' TIME 'hh:mm' DECIMAL ','",
    "IMPORT TABLE t FROM [in.txt] DELIMITER #9",
    "START TRANSACTION WITH a, \"\\Memory\\b\"",
    "ROLLBACK WORK",
    "COMMIT WORK FLUSH",
    "SELECT IF(a = 1 THEN CAST(b AS VARCHAR(10)) ELSE COALESCE(c, 0)), CASE a WHEN 1 THEN 'x' "
    "END, UPPER(a) || 'x' FROM t /* comment */ -- rest\r\nWHERE a LIKE 'x%' AND b <> #65",
};

// Parses Text; true when it parsed or raised 11949, false for anything else.
bool ParsesOrRefuses(vovida::TDataDirectory& Database, const std::string& Text,
                     std::string& Failure) {
    try {
        // Each text gets a new statement, so nothing carries over from the one before. It is also
        // destroyed when Parse throws, which lets the sanitizer build see leaks on the error path.
        vovida::TQueryStatement statement(Database);
        statement.Parse(Text, 1, 1, false);
    } catch (const vovida::EVOVIDAEngineError& e) {
        if (e.ErrorCode == vovida::VOVIDA_SQLPARSE) return true;
        Failure = "engine error " + std::to_string(e.ErrorCode) + ": " + e.what();
        return false;
    } catch (const std::exception& e) {
        Failure = std::string("exception: ") + e.what();
        return false;
    }
    return true;
}

using ParseRobustnessTest = SqlTest;

// An unset or empty variable gives Default. Text that does not start with a number gives 0, as
// atoll does.
std::int64_t EnvironmentNumber(const char* Name, std::int64_t Default) {
    const char* value = std::getenv(Name);
    return value && *value ? std::atoll(value) : Default;
}

TEST_F(ParseRobustnessTest, EveryPrefixParsesOrRaisesTheParseError) {
    std::string failure;
    for (const std::string& statement : kStatements)
        for (std::size_t length = 0; length <= statement.size(); ++length) {
            // Lengths run from 0 to the full size, so the empty text and the whole statement are
            // both tried. The assertion stops at the first failure, which is the shortest failing
            // prefix of that statement.
            const std::string text = statement.substr(0, length);
            ASSERT_TRUE(ParsesOrRefuses(*database, text, failure)) << failure << "\n" << text;
        }
}

TEST_F(ParseRobustnessTest, MutationsParseOrRaiseTheParseError) {
    const std::int64_t count = EnvironmentNumber("OSTREL_SQL_MUTATIONS", 3000);
    const std::int64_t seed = EnvironmentNumber("OSTREL_SQL_SEED", 1);
    static const std::string kBytes = "()[]\"',;.?\\@#*=<>-+/ 0123456789aZ\r\n\t";
    std::string failure;
    for (std::int64_t n = 0; n < count; ++n) {
        // A generator of its own for each mutation makes a failure repeatable alone: if seed 1234
        // is reported, OSTREL_SQL_SEED=1234 with OSTREL_SQL_MUTATIONS=1 plays just that text.
        std::mt19937 random(static_cast<std::uint32_t>(seed + n));
        // Returns a number from 0 to bound - 1, or 0 for a bound of 0, which would otherwise
        // divide by zero. That happens when earlier edits have emptied the text: "ROLLBACK WORK"
        // has 13 characters, and two erasures can remove 16.
        auto below = [&](std::size_t bound) {
            return bound ? static_cast<std::size_t>(random() % bound) : 0u;
        };
        std::string text = kStatements[below(kStatements.size())];
        const std::size_t edits = 1 + below(4);
        for (std::size_t e = 0; e < edits; ++e) {
            // The position may equal the size, so that insertions can append. Replacing and
            // erasing then do nothing, hence their checks.
            const std::size_t at = below(text.size() + 1);
            // One byte in four is any value from 1 to 255; the others come from kBytes, whose
            // quotes, brackets and operators matter to the parser. Neither source gives a zero
            // byte.
            const char byte = below(4) == 0 ? static_cast<char>(1 + below(255))
                                            : kBytes[below(kBytes.size())];
            switch (below(4)) {
                case 0:
                    if (at < text.size()) text[at] = byte;
                    break;
                case 1: text.insert(at, 1, byte); break;
                case 2:
                    if (at < text.size()) text.erase(at, 1 + below(8));
                    break;
                default: {  // repeat a piece elsewhere
                    const std::size_t from = below(text.size());
                    // substr makes a copy first, so the text can be inserted into itself; a piece
                    // that runs past the end is cut short.
                    text.insert(at, text.substr(from, 1 + below(24)));
                    break;
                }
            }
        }
        ASSERT_TRUE(ParsesOrRefuses(*database, text, failure))
            << "seed " << seed + n << ": " << failure << "\n" << text;
    }
}

}  // namespace
