// Server paths (engine/server_path.h): what goes to libpq, the folders, the masked forms and the
// refusals. None of these cases needs a server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/paths.h"
#include "engine/server_path.h"
#include "tests/support/engine_test_helpers.h"

namespace {

using testsupport::lastError;

// Leaves libpq's server variables unset for a case and puts them back after it.
class NoServerEnvironment {
  public:
    NoServerEnvironment() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
    }
    ~NoServerEnvironment() {
        for (size_t i = 0; i < saved_.size(); ++i)
            if (saved_[i]) ::setenv(kNames[i], saved_[i]->c_str(), 1);
    }

  private:
    static constexpr const char* kNames[] = {"PGHOST", "PGHOSTADDR", "PGSERVICE"};
    std::vector<std::optional<std::string>> saved_;
};

TEST(ServerPath, DetectsTheSchemesInAnyCase) {
    for (const char* path : {"postgresql://h/velda", "postgres://h/velda", "PostgreSQL://h/velda",
                             "POSTGRES://", "postgresql://"})
        EXPECT_TRUE(engine::isServerPath(path)) << path;
    for (const char* path :
         {"", "postgresql:/h/velda", "postgres:h", "postgresq://h/velda", "/srv/velda/COMPANY",
          "C:\\velda\\COMPANY", "COMPANY\\A01", " postgresql://h/velda", "mysql://h/velda"})
        EXPECT_FALSE(engine::isServerPath(path)) << path;
}

struct Parsed {
    const char* path;
    const char* uri;
    const char* database;
    std::vector<std::string> folders;
    const char* text;
    const char* masked;
    const char* serverName;
    bool dictionary;
};

TEST(ServerPath, ParsesIntoTheLibpqUriTheDatabaseAndTheFolders) {
    NoServerEnvironment environment;
    const Parsed cases[] = {
        // The path scripts/server prints: a socket folder as the host.
        {"postgresql://postgres@%2Ftmp%2Fvelda-server-0:43835/velda/",
         "postgresql://postgres@%2Ftmp%2Fvelda-server-0:43835/velda",
         "velda",
         {},
         "postgresql://postgres@%2Ftmp%2Fvelda-server-0:43835/velda",
         "postgresql://postgres@%2Ftmp%2Fvelda-server-0:43835/velda",
         "/tmp/velda-server-0:43835",
         false},
        // Either separator in the folder part, the scheme in any case (libpq gets it lower).
        {"POSTGRES://db.example/payroll/COMPANY\\A01",
         "postgresql://db.example/payroll",
         "payroll",
         {"COMPANY", "A01"},
         "POSTGRES://db.example/payroll/COMPANY/A01",
         "POSTGRES://db.example/payroll/COMPANY/A01",
         "db.example",
         false},
        {"postgresql://db.example\\payroll\\COMPANY\\A01\\",
         "postgresql://db.example/payroll",
         "payroll",
         {"COMPANY", "A01"},
         "postgresql://db.example/payroll/COMPANY/A01",
         "postgresql://db.example/payroll/COMPANY/A01",
         "db.example",
         false},
        // A password and parameters: libpq gets both, the user sees neither password.
        {"postgresql://clerk:s3cr%40t@db.example:5432/payroll/COMPANY/A01/A01.ADD?sslmode=require",
         "postgresql://clerk:s3cr%40t@db.example:5432/payroll?sslmode=require",
         "payroll",
         {"COMPANY", "A01", "A01.ADD"},
         "postgresql://clerk:s3cr%40t@db.example:5432/payroll/COMPANY/A01/A01.ADD?sslmode=require",
         "postgresql://clerk:***@db.example:5432/payroll/COMPANY/A01/A01.ADD?sslmode=require",
         "db.example:5432",
         true},
        {"postgresql://clerk@db.example/payroll/A01/a01.add?password=pw&application_name=pc7",
         "postgresql://clerk@db.example/payroll?password=pw&application_name=pc7",
         "payroll",
         {"A01", "a01.add"},
         "postgresql://clerk@db.example/payroll/A01/a01.add?password=pw&application_name=pc7",
         "postgresql://clerk@db.example/payroll/A01/a01.add?password=***&application_name=pc7",
         "db.example",
         true},
        {"postgresql://:pw@db.example/payroll",
         "postgresql://:pw@db.example/payroll",
         "payroll",
         {},
         "postgresql://:pw@db.example/payroll",
         "postgresql://:***@db.example/payroll",
         "db.example",
         false},
        // Several hosts, IPv6, the host and port as parameters.
        {"postgresql://h1:5432,h2:5433/velda/A01",
         "postgresql://h1:5432,h2:5433/velda",
         "velda",
         {"A01"},
         "postgresql://h1:5432,h2:5433/velda/A01",
         "postgresql://h1:5432,h2:5433/velda/A01",
         "h1:5432,h2:5433",
         false},
        {"postgresql://[::1]:5432/velda",
         "postgresql://[::1]:5432/velda",
         "velda",
         {},
         "postgresql://[::1]:5432/velda",
         "postgresql://[::1]:5432/velda",
         "[::1]:5432",
         false},
        {"postgresql:///velda/A01?host=%2Ftmp%2Fs&port=5433",
         "postgresql:///velda?host=%2Ftmp%2Fs&port=5433",
         "velda",
         {"A01"},
         "postgresql:///velda/A01?host=%2Ftmp%2Fs&port=5433",
         "postgresql:///velda/A01?host=%2Ftmp%2Fs&port=5433",
         "/tmp/s:5433",
         false},
        // "." and ".." resolve; empty names go; encoded names decode and are written encoded.
        {"postgresql://h/velda/COMPANY/./X/../A01//",
         "postgresql://h/velda",
         "velda",
         {"COMPANY", "A01"},
         "postgresql://h/velda/COMPANY/A01",
         "postgresql://h/velda/COMPANY/A01",
         "h",
         false},
        {"postgresql://h/my%20db/Q%3F1/a%2fb/50%25",
         "postgresql://h/my%20db",
         "my db",
         {"Q?1", "a/b", "50%"},
         "postgresql://h/my%20db/Q%3F1/a%2Fb/50%25",
         "postgresql://h/my%20db/Q%3F1/a%2Fb/50%25",
         "h",
         false},
        // A name with ".ADD" inside is a folder, not a dictionary.
        {"postgresql://h/velda/DATA.ADDRESS/A01",
         "postgresql://h/velda",
         "velda",
         {"DATA.ADDRESS", "A01"},
         "postgresql://h/velda/DATA.ADDRESS/A01",
         "postgresql://h/velda/DATA.ADDRESS/A01",
         "h",
         false},
    };
    for (const Parsed& c : cases) {
        SCOPED_TRACE(c.path);
        engine::ServerPath path;
        ASSERT_EQ(engine::parseServerPath(c.path, path), AE_SUCCESS) << lastError();
        EXPECT_EQ(path.uri(), c.uri);
        EXPECT_EQ(path.database(), c.database);
        EXPECT_EQ(path.folders(), c.folders);
        EXPECT_EQ(path.text(), c.text);
        EXPECT_EQ(path.masked(), c.masked);
        EXPECT_EQ(engine::maskServerPath(c.path), c.masked);
        EXPECT_EQ(path.serverName(), c.serverName);
        EXPECT_EQ(path.namesDictionary(), c.dictionary);
        // What text() writes parses back to the same path.
        engine::ServerPath again;
        ASSERT_EQ(engine::parseServerPath(path.text(), again), AE_SUCCESS) << lastError();
        EXPECT_EQ(again.uri(), path.uri());
        EXPECT_EQ(again.folders(), path.folders());
    }
}

TEST(ServerPath, RefusesMalformedPathsNamingThemMasked) {
    NoServerEnvironment environment;
    const struct {
        const char* path;
        const char* error;
    } cases[] = {
        {"postgresql://h",
         "The server path postgresql://h names no database "
         "(postgresql://host/DATABASE/...)."},
        {"postgresql://clerk:pw@h/",
         "The server path postgresql://clerk:***@h/ names no database "
         "(postgresql://host/DATABASE/...)."},
        {"postgresql://clerk:pw@h?sslmode=require",
         "The server path postgresql://clerk:***@h?sslmode=require names no database "
         "(postgresql://host/DATABASE/...)."},
        // Parameters come last: a folder appended after them is refused, not taken as a value.
        {"postgresql://clerk:pw@h/velda/?sslmode=requireCOMPANY\\A01",
         "The server path postgresql://clerk:***@h/velda/?sslmode=requireCOMPANY\\A01 has a \"?\" "
         "before its end: parameters (?name=value&...) come last, with a / or \\ in them written "
         "as %2F or %5C."},
        {"postgresql://h/velda?sslmode=disable/COMPANY/A01",
         "The server path postgresql://h/velda?sslmode=disable/COMPANY/A01 has a \"?\" before its "
         "end: parameters (?name=value&...) come last, with a / or \\ in them written as %2F or "
         "%5C."},
        {"postgresql://h/vel%zzda",
         "The server path postgresql://h/vel%zzda has a \"%\" that does "
         "not begin two hexadecimal digits (or begins %00); write a % "
         "itself as %25."},
        {"postgresql://h/velda/A%2",
         "The server path postgresql://h/velda/A%2 has a \"%\" that "
         "does not begin two hexadecimal digits (or begins %00); write "
         "a % itself as %25."},
        {"postgresql://h/velda/%00x",
         "The server path postgresql://h/velda/%00x has a \"%\" that "
         "does not begin two hexadecimal digits (or begins %00); "
         "write a % itself as %25."},
        {"postgresql://u:p%zz@h/velda",
         "The server path postgresql://u:***@h/velda has a \"%\" "
         "that does not begin two hexadecimal digits (or begins "
         "%00); write a % itself as %25."},
        // No host, and nothing else saying where the server is.
        {"postgresql:///velda/",
         "The server path postgresql:///velda/ names no server: give its "
         "host (a name, an address, or a socket folder written as "
         "%2F...), or set PGHOST."},
        {"postgresql://clerk:pw@:5432/velda",
         "The server path postgresql://clerk:***@:5432/velda names no server: give its host (a "
         "name, an address, or a socket folder written as %2F...), or set PGHOST."},
        {"postgresql://h:54x/velda",
         "The server path postgresql://h:54x/velda has a port that is "
         "not a number from 1 to 65535."},
        {"postgresql://h:99999/velda",
         "The server path postgresql://h:99999/velda has a port that "
         "is not a number from 1 to 65535."},
        {"postgresql://h:0/velda",
         "The server path postgresql://h:0/velda has a port that is not "
         "a number from 1 to 65535."},
        // A "/" in a password cut it short: the rest of it is still not shown.
        {"postgresql://clerk:pa/ss@h/velda",
         "The server path postgresql://clerk:***@h/velda has "
         "a port that is not a number from 1 to 65535."},
        {"postgresql://clerk:12/34@h/velda",
         "The server path postgresql://clerk:***@h/velda has an "
         "\"@\" after its host; write an @ in a password or a "
         "name as %40."},
        {"postgresql://h/velda/A@B",
         "The server path postgresql://h/velda/A@B has an \"@\" after "
         "its host; write an @ in a password or a name as %40."},
        {"postgresql://clerk:p@ss@h/velda",
         "The server path postgresql://clerk:***@h/velda has an "
         "\"@\" in its host; write an @ in a user name or "
         "password as %40."},
        {"postgresql://[::1/velda",
         "The server path postgresql://[::1/velda has an address in "
         "[ ] that is not closed by ]:port or its end."},
        {"postgresql://h/velda?dbname=other",
         "The server path postgresql://h/velda?dbname=other names its database with dbname=; name "
         "it in the path instead (postgresql://host/DATABASE/)."},
        {"postgresql://h/velda?sslmode",
         "The server path postgresql://h/velda?sslmode has a "
         "parameter that is not name=value."},
        {"postgresql://h/velda?password=pw&x",
         "The server path postgresql://h/velda?password=***&x "
         "has a parameter that is not name=value."},
        {"postgresql://h/velda/COMPANY/../..",
         "The server path postgresql://h/velda/COMPANY/../.. "
         "goes above its database with \"..\"."},
        {"/srv/velda",
         "The server path /srv/velda does not begin with postgresql:// or "
         "postgres://."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        engine::ServerPath path;
        UNSIGNED32 code = 0;
        EXPECT_EQ(engine::parseServerPath(c.path, path), AE_INVALID_ARGUMENT);
        EXPECT_EQ(lastError(&code), std::string("Error 6002: ") + c.error);
        EXPECT_EQ(code, AE_INVALID_ARGUMENT);
    }
}

TEST(ServerPath, TakesTheHostFromTheEnvironmentOrAParameter) {
    NoServerEnvironment environment;
    engine::ServerPath path;
    for (const char* given : {"postgresql:///velda?host=%2Ftmp", "postgresql:///velda?hostaddr=::1",
                              "postgresql:///velda?service=payroll"})
        EXPECT_EQ(engine::parseServerPath(given, path), AE_SUCCESS) << given << lastError();
    for (const char* variable : {"PGHOST", "PGHOSTADDR", "PGSERVICE"}) {
        ::setenv(variable, "x", 1);
        EXPECT_EQ(engine::parseServerPath("postgresql://clerk@/velda/A01", path), AE_SUCCESS)
            << variable << lastError();
        EXPECT_EQ(path.serverName(), "");
        EXPECT_EQ(engine::parseServerPath("postgresql://:5433/velda/A01", path), AE_SUCCESS)
            << variable << lastError();
        EXPECT_EQ(path.serverName(), "");
        ::unsetenv(variable);
    }
}

TEST(ServerPath, JoinsNamesAsFolderPathsDo) {
    engine::ServerPath base;
    ASSERT_EQ(engine::parseServerPath(
                  "postgresql://clerk:pw@h:5432/velda/COMPANY/A01?sslmode=disable", base),
              AE_SUCCESS)
        << lastError();
    const struct {
        const char* name;
        const char* masked;
        std::vector<std::string> folders;
    } cases[] = {
        {"EMPLOYEE",
         "postgresql://clerk:***@h:5432/velda/COMPANY/A01/EMPLOYEE?sslmode=disable",
         {"COMPANY", "A01", "EMPLOYEE"}},
        {"sub\\LEAVE.ADT",
         "postgresql://clerk:***@h:5432/velda/COMPANY/A01/sub/LEAVE.ADT?sslmode=disable",
         {"COMPANY", "A01", "sub", "LEAVE.ADT"}},
        {"../B02/B02.ADD",
         "postgresql://clerk:***@h:5432/velda/COMPANY/B02/B02.ADD?sslmode=disable",
         {"COMPANY", "B02", "B02.ADD"}},
        {"\\MCOMPANY",
         "postgresql://clerk:***@h:5432/velda/MCOMPANY?sslmode=disable",
         {"MCOMPANY"}},
        {"/COMPANY/C03",
         "postgresql://clerk:***@h:5432/velda/COMPANY/C03?sslmode=disable",
         {"COMPANY", "C03"}},
        {"", "postgresql://clerk:***@h:5432/velda/COMPANY/A01?sslmode=disable", {"COMPANY", "A01"}},
        {"Q%3F1",
         "postgresql://clerk:***@h:5432/velda/COMPANY/A01/Q%3F1?sslmode=disable",
         {"COMPANY", "A01", "Q?1"}},
        // A server path stands for itself.
        {"postgres://other/db2/X", "postgres://other/db2/X", {"X"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::ServerPath joined;
        ASSERT_EQ(engine::joinServerPath(base, c.name, joined), AE_SUCCESS) << lastError();
        EXPECT_EQ(joined.masked(), c.masked);
        EXPECT_EQ(joined.folders(), c.folders);
    }
    EXPECT_EQ(base.folders(), (std::vector<std::string>{"COMPANY", "A01"}));

    engine::ServerPath joined;
    EXPECT_EQ(engine::joinServerPath(base, "../../..", joined), AE_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(),
              "Error 6002: The server path "
              "postgresql://clerk:***@h:5432/velda/COMPANY/A01/../../..?sslmode=disable goes above "
              "its database with \"..\".");
    EXPECT_EQ(engine::joinServerPath(base, "A?B", joined), AE_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(),
              "Error 6002: The server path "
              "postgresql://clerk:***@h:5432/velda/COMPANY/A01/A?B?sslmode=disable has a \"?\" "
              "before its end: parameters (?name=value&...) come last, with a / or \\ in them "
              "written as %2F or %5C.");
}

TEST(ServerPath, TheTableExtensionGoesBeforeTheParameters) {
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"postgresql://h/velda/A01/EMPLOYEE?sslmode=require",
         "postgresql://h/velda/A01/EMPLOYEE.adt?sslmode=require"},
        {"postgresql://h/velda/A01/EMPLOYEE?sslrootcert=/etc/velda/root.crt",
         "postgresql://h/velda/A01/EMPLOYEE.adt?sslrootcert=/etc/velda/root.crt"},
        {"postgres://h/velda/A01/LEAVE.ADT?sslmode=require",
         "postgres://h/velda/A01/LEAVE.ADT?sslmode=require"},
        {"postgresql://h/velda/A01/EMPLOYEE", "postgresql://h/velda/A01/EMPLOYEE.adt"},
        {"/data/A01/WHAT?", "/data/A01/WHAT?.adt"},  // a folder's file name may hold a "?"
    };
    for (const auto& c : cases) EXPECT_EQ(engine::paths::withTableExtension(c.name), c.expected);
}

TEST(ServerPath, MasksThePasswordInAnyText) {
    const struct {
        const char* text;
        const char* masked;
    } cases[] = {
        {"/srv/velda/COMPANY", "/srv/velda/COMPANY"},
        {"postgresql://h:5432/velda", "postgresql://h:5432/velda"},
        {"postgresql://clerk@h/velda", "postgresql://clerk@h/velda"},
        {"postgresql://clerk:pw@h/velda", "postgresql://clerk:***@h/velda"},
        // Paths that do not parse hide more rather than less.
        {"postgresql://clerk:p/w@h/velda?x", "postgresql://clerk:***@h/velda?x"},
        {"postgresql://clerk:pw@h/velda?password=pw&a=b/c",
         "postgresql://clerk:***@h/velda?password=***&a=b/c"},
        {"postgresql://clerk:pw@", "postgresql://clerk:***@"},
        {"postgresql://clerk:pa?ss@h/velda", "postgresql://clerk:***@h/velda"},
        {"postgresql://clerk:p@ss@h/velda?password=x&y",
         "postgresql://clerk:***@h/velda?password=***&y"},
        {"postgresql://h/velda?pass%77ord=pw/", "postgresql://h/velda?pass%77ord=***"},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::maskServerPath(c.text), c.masked) << c.text;
}

TEST(ServerPath, ScrubsThePasswordFromOtherTexts) {
    engine::ServerPath path;
    ASSERT_EQ(engine::parseServerPath("postgresql://clerk:p%40ss@h/velda?password=Other1", path),
              AE_SUCCESS)
        << lastError();
    EXPECT_EQ(path.scrub("user clerk, p@ss, p%40ss and Other1 and Other1"),
              "user clerk, ***, *** and *** and ***");
    ASSERT_EQ(engine::parseServerPath("postgresql://clerk@h/velda", path), AE_SUCCESS);
    EXPECT_EQ(path.scrub("nothing to hide"), "nothing to hide");
}

}  // namespace
