// Connections on a server path: the session with a throwaway PostgreSQL server
// (tests/support/server.h), the server-type bits, what a server connection answers, the refusals
// of what is not available yet, the error texts of failed connects, masked, and what a data
// dictionary on a server keeps in the database (tests/engine/dictionary_test.cpp runs the
// dictionary calls themselves on a server too).
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/ace.h"
#include "engine/connection.h"
#include "engine/postgres/session.h"
#include "engine/server_path.h"
#include "tests/support/engine_test_helpers.h"
#include "tests/support/server.h"

namespace {

using testsupport::lastError;
using testsupport::u8;

struct Finish {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
using Admin = std::unique_ptr<PGconn, Finish>;

std::string serverNameOf(ADSHANDLE h) {
    UNSIGNED8 name[255];
    UNSIGNED16 len = sizeof name;
    if (AdsGetServerName(h, name, &len) != AE_SUCCESS) return "(failed: " + lastError() + ")";
    return std::string(reinterpret_cast<char*>(name), len);
}

// A setting of the session as libpq used it to connect ("" when it has none).
std::string optionOf(PGconn* connection, const std::string& keyword) {
    std::string value;
    PQconninfoOption* options = PQconninfo(connection);
    for (PQconninfoOption* o = options; o && o->keyword; ++o)
        if (keyword == o->keyword && o->val) value = o->val;
    PQconninfoFree(options);
    return value;
}

class ServerConnect : public testsupport::OnServer {
  protected:
    // The test server's path with a password in it, which the server (trust) does not ask for.
    std::string pathWithPassword() const {
        std::string path = serverPath();
        size_t at = path.find('@');
        return at == std::string::npos ? path : path.substr(0, at) + ":Secr3t" + path.substr(at);
    }
    // The server's host and port, as scripts/server's path names them.
    std::string expectedServerName() const {
        engine::ServerPath parsed;
        EXPECT_EQ(engine::parseServerPath(serverPath(), parsed), AE_SUCCESS) << lastError();
        return parsed.serverName();
    }
    // A session of the engine's on the test server; null (the test failed) when it cannot open.
    std::shared_ptr<engine::postgres::Session> openSession() const {
        engine::ServerPath path;
        EXPECT_EQ(engine::parseServerPath(serverPath(), path), AE_SUCCESS) << lastError();
        std::shared_ptr<engine::postgres::Session> session;
        EXPECT_EQ(engine::postgres::Session::open(path, session), AE_SUCCESS) << lastError();
        return session;
    }
    // A connection of the test's own, outside the engine.
    Admin admin() const {
        engine::ServerPath parsed;
        EXPECT_EQ(engine::parseServerPath(serverPath(), parsed), AE_SUCCESS) << lastError();
        Admin connection(PQconnectdb(parsed.uri().c_str()));
        EXPECT_EQ(PQstatus(connection.get()), CONNECTION_OK) << PQerrorMessage(connection.get());
        return connection;
    }
    // How many sessions go by the application name; waits up to 5 s for it to become `want`.
    int sessionsNamed(PGconn* admin, const std::string& name, int want) const {
        int count = -1;
        for (int i = 0; i < 100; ++i) {
            const char* values[] = {name.c_str()};
            PGresult* result = PQexecParams(
                admin, "SELECT count(*) FROM pg_stat_activity WHERE application_name = $1", 1,
                nullptr, values, nullptr, nullptr, 0);
            count = PQresultStatus(result) == PGRES_TUPLES_OK ? std::stoi(PQgetvalue(result, 0, 0))
                                                              : -1;
            PQclear(result);
            if (count == want) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return count;
    }
};

TEST_F(ServerConnect, ConnectsReportsAndDisconnectsClosingTheSession) {
    Admin watcher = admin();
    const std::string name = "velda-test-" + std::to_string(::getpid());
    const std::string path = pathWithPassword() + "?application_name=" + name;
    ADSHANDLE h = 0;
    ASSERT_EQ(AdsConnect60(u8(path), ADS_REMOTE_SERVER, nullptr, nullptr, 0, &h), AE_SUCCESS)
        << lastError();
    EXPECT_NE(h, 0u);
    UNSIGNED16 kind = 0;
    ASSERT_EQ(AdsGetHandleType(h, &kind), AE_SUCCESS);
    EXPECT_EQ(kind, ADS_CONNECTION);
    UNSIGNED16 type = 0;
    ASSERT_EQ(AdsGetConnectionType(h, &type), AE_SUCCESS);
    EXPECT_EQ(type, ADS_REMOTE_SERVER);
    EXPECT_EQ(serverNameOf(h), expectedServerName());
    EXPECT_EQ(serverNameOf(h).find("Secr3t"), std::string::npos);
    EXPECT_EQ(sessionsNamed(watcher.get(), name, 1), 1);

    ASSERT_EQ(AdsDisconnect(h), AE_SUCCESS);
    EXPECT_EQ(sessionsNamed(watcher.get(), name, 0), 0);
    EXPECT_EQ(AdsGetConnectionType(h, &type), AE_INVALID_CONNECTION);
    EXPECT_EQ(AdsDisconnect(h), AE_INVALID_CONNECTION);
}

TEST_F(ServerConnect, TheSessionTakesTheEngineSettingsUnlessThePathGivesItsOwn) {
    ADSHANDLE h = 0;
    ASSERT_EQ(AdsConnect(u8(serverPath()), &h), AE_SUCCESS) << lastError();
    PGconn* session = engine::connectionFor(h)->session()->connection();
    EXPECT_EQ(std::string(PQparameterStatus(session, "application_name")), "velda");
    EXPECT_EQ(std::string(PQparameterStatus(session, "client_encoding")), "UTF8");
    EXPECT_EQ(optionOf(session, "connect_timeout"), "10");
    EXPECT_EQ(optionOf(session, "keepalives"), "1");
    EXPECT_EQ(optionOf(session, "keepalives_idle"), "5");
    EXPECT_EQ(optionOf(session, "keepalives_interval"), "2");
    EXPECT_EQ(optionOf(session, "keepalives_count"), "3");
    ASSERT_EQ(AdsDisconnect(h), AE_SUCCESS);

    // The path's parameters win, but for the encoding the engine's texts depend on.
    std::string path = serverPath() +
                       "?application_name=pc7&connect_timeout=3&keepalives_idle=30&"
                       "client_encoding=LATIN1";
    ASSERT_EQ(AdsConnect(u8(path), &h), AE_SUCCESS) << lastError();
    session = engine::connectionFor(h)->session()->connection();
    EXPECT_EQ(std::string(PQparameterStatus(session, "application_name")), "pc7");
    EXPECT_EQ(std::string(PQparameterStatus(session, "client_encoding")), "UTF8");
    EXPECT_EQ(optionOf(session, "connect_timeout"), "3");
    EXPECT_EQ(optionOf(session, "keepalives_idle"), "30");
    EXPECT_EQ(optionOf(session, "keepalives_count"), "3");
    ASSERT_EQ(AdsDisconnect(h), AE_SUCCESS);
}

TEST_F(ServerConnect, TheServerTypesChooseBetweenFoldersAndServers) {
    for (UNSIGNED16 types : {0, 2, 3, 6, 7}) {
        ADSHANDLE h = 0;
        EXPECT_EQ(AdsConnect60(u8(serverPath()), types, nullptr, nullptr, 0, &h), AE_SUCCESS)
            << types << ": " << lastError();
        EXPECT_EQ(AdsDisconnect(h), AE_SUCCESS);
    }
    for (UNSIGNED16 types : {1, 4, 5}) {
        ADSHANDLE h = 77;
        EXPECT_EQ(AdsConnect60(u8(pathWithPassword()), types, nullptr, nullptr, 0, &h),
                  AE_NOT_SUPPORTED);
        EXPECT_EQ(h, 0u);
        EXPECT_EQ(lastError(),
                  "Error 5004: A server path is reached through the remote server "
                  "(2), and the server types " +
                      std::to_string(types) + " given for " +
                      engine::maskServerPath(pathWithPassword()) + " do not include it.");
        EXPECT_EQ(lastError().find("Secr3t"), std::string::npos);
    }
}

TEST_F(ServerConnect, TablesDictionariesAndStatementsAreThere) {
    ADSHANDLE h = 0;
    ASSERT_EQ(AdsConnect(u8(pathWithPassword()), &h), AE_SUCCESS) << lastError();
    engine::ServerPath top;
    ASSERT_EQ(engine::parseServerPath(pathWithPassword(), top), AE_SUCCESS);
    const std::string masked = top.masked();
    ASSERT_EQ(masked.find("Secr3t"), std::string::npos);
    ASSERT_NE(masked.find(":***@"), std::string::npos);

    // Texts name the table by its path, the password masked.
    ADSHANDLE table = 77;
    EXPECT_EQ(AdsOpenTable(h, u8("NOCOMPANY\\A01\\EMPLOYEE"), nullptr, ADS_ADT, ADS_ANSI,
                           ADS_PROPRIETARY_LOCKING, ADS_CHECKRIGHTS, 0, &table),
              AE_PATH_NOT_FOUND);
    EXPECT_EQ(lastError(), "Error " + std::to_string(AE_PATH_NOT_FOUND) + ": The folder " + masked +
                               "/NOCOMPANY/A01 of the table " + masked +
                               "/NOCOMPANY/A01/EMPLOYEE.adt does not exist.");
    EXPECT_EQ(AdsOpenTable(h, u8("NOSUCHTABLE"), nullptr, ADS_ADT, ADS_ANSI,
                           ADS_PROPRIETARY_LOCKING, ADS_CHECKRIGHTS, 0, &table),
              AE_FILE_NOT_FOUND);
    EXPECT_EQ(lastError(), "Error " + std::to_string(AE_FILE_NOT_FOUND) + ": The table " + masked +
                               "/NOSUCHTABLE.adt does not exist.");
    const std::string name = "NEWTABLE" + std::to_string(::getpid());
    ASSERT_EQ(AdsCreateTable(h, u8(name), nullptr, ADS_ADT, ADS_ANSI, ADS_PROPRIETARY_LOCKING,
                             ADS_CHECKRIGHTS, 0, u8("ID,Integer"), &table),
              AE_SUCCESS)
        << lastError();
    EXPECT_EQ(AdsDeleteTable(h, u8(name)), AE_LOCKED);
    EXPECT_EQ(lastError(), "Error " + std::to_string(AE_LOCKED) + ": The table " + masked + "/" +
                               name + ".adt is open; close it before deleting it.");
    ASSERT_EQ(AdsCloseTable(table), AE_SUCCESS);
    EXPECT_EQ(AdsDeleteTable(h, u8(name)), AE_SUCCESS) << lastError();
    EXPECT_EQ(AdsDeleteTable(h, u8(name)), AE_FILE_NOT_FOUND);
    // SQL statements run on a server connection as on a folder's (sql_*_test.cpp).
    ADSHANDLE statement = 0;
    EXPECT_EQ(AdsCreateSQLStatement(h, &statement), AE_SUCCESS) << lastError();
    EXPECT_NE(statement, 0u);
    EXPECT_EQ(AdsCloseSQLStatement(statement), AE_SUCCESS) << lastError();
    EXPECT_EQ(AdsDDCreateUser(h, nullptr, u8("CLERK"), u8("password1"), nullptr),
              AE_INVALID_HANDLE);
    EXPECT_EQ(lastError(), "Error 6001: Connection " + std::to_string(h) + " to " + masked +
                               " is not a data dictionary connection.");
    ASSERT_EQ(AdsDisconnect(h), AE_SUCCESS);

    // A dictionary on a server is looked up in the database, named by its masked path.
    const std::string missing = "NOCOMPANY" + std::to_string(::getpid()) + "/A01/A01.ADD";
    EXPECT_EQ(AdsConnect60(u8(pathWithPassword() + missing), 0, u8("ORBELNAX4"), u8("KWENDOLARIX"),
                           0, &h),
              AE_FILE_NOT_FOUND);
    EXPECT_EQ(lastError(),
              "Error 6004: The data dictionary " + masked + "/" + missing + " does not exist.");
    EXPECT_EQ(h, 0u);
}

// What a dictionary on a server keeps: password hashes, never a password, and its path without
// the password of the path it was made with; its tables lie in its own database.
TEST_F(ServerConnect, ADictionaryKeepsHashesAndItsMaskedPathInTheDatabase) {
    const std::string folder = "DD" + std::to_string(::getpid());
    const std::string dictionary = pathWithPassword() + folder + "/A01.ADD";
    ADSHANDLE h = 0;
    ASSERT_EQ(AdsDDCreate(u8(dictionary), 0, u8("Alder"), &h), AE_SUCCESS) << lastError();
    ASSERT_EQ(AdsDDCreateUser(h, nullptr, u8("ORBELNAX4"), u8("KWENDOLARIX"), nullptr), AE_SUCCESS)
        << lastError();
    EXPECT_EQ(engine::connectionFor(h)->serverPath(), engine::maskServerPath(dictionary));

    Admin watcher = admin();
    const std::string query =
        "SELECT d.shown, d.description, u.name, u.password_hash, u.is_admin FROM "
        "velda_dictionaries d JOIN velda_dictionary_users u ON u.dictionary_id = d.id "
        "WHERE d.folder = lower('" +
        folder + "') ORDER BY u.name";
    PGresult* rows = PQexec(watcher.get(), query.c_str());
    ASSERT_EQ(PQresultStatus(rows), PGRES_TUPLES_OK) << PQerrorMessage(watcher.get());
    ASSERT_EQ(PQntuples(rows), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(std::string(PQgetvalue(rows, row, 0)), engine::maskServerPath(dictionary));
        EXPECT_EQ(std::string(PQgetvalue(rows, row, 1)), "Alder");
        EXPECT_EQ(std::string(PQgetvalue(rows, row, 3)).rfind("$argon2", 0), 0u);
        for (int column = 0; column < PQnfields(rows); ++column) {
            EXPECT_EQ(std::string(PQgetvalue(rows, row, column)).find("KWENDOLARIX"),
                      std::string::npos);
            EXPECT_EQ(std::string(PQgetvalue(rows, row, column)).find("Secr3t"), std::string::npos);
        }
    }
    EXPECT_EQ(std::string(PQgetvalue(rows, 0, 2)), "ADSSYS");
    EXPECT_EQ(std::string(PQgetvalue(rows, 0, 4)), "t");
    EXPECT_EQ(std::string(PQgetvalue(rows, 1, 2)), "ORBELNAX4");
    EXPECT_EQ(std::string(PQgetvalue(rows, 1, 4)), "f");
    PQclear(rows);

    // A table of another database cannot be registered: the connection's session cannot reach it.
    std::string elsewhere = serverPath();
    elsewhere.replace(elsewhere.rfind("/velda/"), 7, "/other_db/");
    EXPECT_EQ(AdsDDAddTable(h, u8("T"), u8(elsewhere + "T"), ADS_ADT, ADS_ANSI, nullptr, nullptr),
              AE_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), "Error 6002: The table file " + elsewhere + "T.adt" +
                               " is not in the database of the data dictionary " +
                               engine::maskServerPath(dictionary) + ".");
    ASSERT_EQ(AdsDisconnect(h), AE_SUCCESS);

    // A server that cannot be reached: the masked path and libpq's reason, as for tables.
    const std::string unreachable = "postgresql://postgres:Secr3t@127.0.0.1:1/velda/A01/A01.ADD";
    const std::string start =
        "Error 6040: Cannot connect to " + engine::maskServerPath(unreachable);
    EXPECT_EQ(AdsDDCreate(u8(unreachable), 0, nullptr, &h), AE_SERVER_CONNECT);
    EXPECT_EQ(lastError().substr(0, start.size()), start);
    EXPECT_EQ(AdsConnect60(u8(unreachable), 0, u8("ADSSYS"), u8(""), 0, &h), AE_SERVER_CONNECT);
    EXPECT_EQ(lastError().substr(0, start.size()), start);
    EXPECT_EQ(lastError().find("Secr3t"), std::string::npos);
}

// Each failure: the masked path, then libpq's reason on one line; never the password.
TEST_F(ServerConnect, TheSessionKeepsABoundedNumberOfPreparedStatements) {
    std::shared_ptr<engine::postgres::Session> session = openSession();
    ASSERT_TRUE(session);
    auto prepared = [&] {
        engine::postgres::Result r = session->exec("SELECT count(*) FROM pg_prepared_statements");
        return r.ok() ? r.integer(0, 0) : -1;
    };
    for (int i = 0; i < 450; ++i) {
        engine::postgres::Result r = session->run("SELECT " + std::to_string(i));
        ASSERT_TRUE(r.ok()) << i << ": " << r.message();
        ASSERT_EQ(r.integer(0, 0), i);
    }
    EXPECT_LE(prepared(), 200);
    // A statement dropped from the cache is prepared again under a new name.
    engine::postgres::Result again = session->run("SELECT 0");
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_EQ(again.integer(0, 0), 0);
}

// A server that is busy, not gone, is waited for however long it keeps silent: the session asks
// it over a new connection after a few seconds and carries on waiting when it answers.
TEST_F(ServerConnect, ALongStatementOnALiveServerIsWaitedFor) {
    std::shared_ptr<engine::postgres::Session> session = openSession();
    ASSERT_TRUE(session);
    engine::postgres::Result r = session->run("SELECT 7 FROM pg_sleep(6.5)");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r.integer(0, 0), 7);
    EXPECT_FALSE(session->lost());
}

// A reader that gives up in the middle of a statement's rows leaves the session usable.
TEST_F(ServerConnect, RowsLeftUnreadDoNotStopTheNextStatement) {
    std::shared_ptr<engine::postgres::Session> session = openSession();
    ASSERT_TRUE(session);
    EXPECT_THROW(session->stream("SELECT generate_series(1, 1000)", engine::postgres::Params(),
                                 [](const engine::postgres::Result&) {
                                     throw std::runtime_error("the reader gives up");
                                 }),
                 std::runtime_error);
    engine::postgres::Result r = session->run("SELECT 8");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r.integer(0, 0), 8);
    // Rows read as COPY's lines: the session reads the rest of the copy before going on.
    EXPECT_THROW(session->copyRows("SELECT generate_series(1, 100000)",
                                   [](const std::vector<engine::postgres::CopyField>&) {
                                       throw std::runtime_error("the reader gives up");
                                   }),
                 std::runtime_error);
    r = session->run("SELECT 9");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r.integer(0, 0), 9);
}

// A row read as COPY's line gives each field's text as a result holds it, null apart from every
// text (the empty one and \N included).
TEST_F(ServerConnect, CopyLinesGiveTheTextsAResultHolds) {
    std::shared_ptr<engine::postgres::Session> session = openSession();
    ASSERT_TRUE(session);
    const std::string sql =
        "SELECT E'tab\\there', NULL::text, '', E'\\\\N', '\\N', E'\\\\', "
        "E'line\\nend\\r\\n', E'\\b\\f\\v\\x01\\x1f\\x7f', 'caf\xc3\xa9', "
        "12.50::numeric, 0.1::float8, true, '\\x00095c'::bytea, E'\\t', E'\\n'";
    engine::postgres::Result expected = session->run(sql);
    ASSERT_TRUE(expected.ok()) << expected.message();
    int lines = 0;
    engine::postgres::Result end =
        session->copyRows(sql, [&](const std::vector<engine::postgres::CopyField>& fields) {
            ++lines;
            ASSERT_EQ(fields.size(), static_cast<size_t>(expected.columns()));
            for (int i = 0; i < expected.columns(); ++i) {
                const engine::postgres::CopyField& f = fields[static_cast<size_t>(i)];
                EXPECT_EQ(f.null, expected.isNull(0, i)) << "column " << i;
                if (f.null) continue;
                EXPECT_EQ(
                    std::string(f.text, static_cast<size_t>(f.length)),
                    std::string(expected.text(0, i), static_cast<size_t>(expected.length(0, i))))
                    << "column " << i;
                EXPECT_EQ(f.text[f.length], '\0') << "column " << i;
            }
        });
    EXPECT_TRUE(end.ok()) << end.message();
    EXPECT_EQ(lines, 1);
}

TEST_F(ServerConnect, FailedConnectsSayWhyWithThePathMasked) {
    engine::ServerPath parsed;
    ASSERT_EQ(engine::parseServerPath(serverPath(), parsed), AE_SUCCESS);
    std::string hostAndPort = parsed.uri().substr(parsed.uri().find('@') + 1);
    hostAndPort = hostAndPort.substr(0, hostAndPort.find('/'));
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        // No server: a socket folder that does not exist, a port nothing listens on.
        {"postgresql://postgres:Secr3t@%2Fnonexistent%2Fvelda:5432/velda/COMPANY",
         "connection to server on socket \"/nonexistent/velda/.s.PGSQL.5432\" failed: No such "
         "file or directory"},
        {"postgresql://postgres:Secr3t@127.0.0.1:1/velda/",
         "connection to server at \"127.0.0.1\", port 1 failed: Connection refused"},
        // The server refuses: a role it does not know, a database it does not have.
        {"postgresql://nobody_here:Secr3t@" + hostAndPort + "/velda/",
         "FATAL:  role \"nobody_here\" does not exist"},
        {"postgresql://postgres:Secr3t@" + hostAndPort + "/no_such_db/COMPANY/A01",
         "FATAL:  database \"no_such_db\" does not exist"},
        // libpq refuses a parameter it does not know.
        {"postgresql://postgres:Secr3t@" + hostAndPort + "/velda/?colour=blue",
         "invalid URI query parameter: \"colour\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ADSHANDLE h = 77;
        UNSIGNED32 code = 0;
        EXPECT_EQ(AdsConnect(u8(c.path), &h), AE_SERVER_CONNECT);
        EXPECT_EQ(h, 0u);
        std::string text = lastError(&code);
        EXPECT_EQ(code, AE_SERVER_CONNECT);
        const std::string start = "Error 6040: Cannot connect to " + engine::maskServerPath(c.path);
        EXPECT_EQ(text.substr(0, start.size()), start) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        EXPECT_EQ(text.find("Secr3t"), std::string::npos) << text;
        EXPECT_EQ(text.back(), '.') << text;
    }

    // A path that does not parse is refused before libpq sees it.
    ADSHANDLE h = 77;
    EXPECT_EQ(AdsConnect(u8("postgresql://postgres:Secr3t@" + hostAndPort + "/velda/?x=1/A01"), &h),
              AE_INVALID_ARGUMENT);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(lastError().find("Secr3t"), std::string::npos);
    EXPECT_NE(lastError().find("has a \"?\" before its end"), std::string::npos) << lastError();
}

}  // namespace

namespace {

// A database of the test's own, dropped at the end, so that its catalog may be broken on purpose.
class ServerDictionaryFailures : public ServerConnect {
  protected:
    void SetUp() override {
        ServerConnect::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        database = "velda_dd_" + std::to_string(::getpid());
        watcher = admin();
        run(watcher.get(), "CREATE DATABASE " + database);
        path = serverPath();
        path.replace(path.rfind("/velda/"), 7, "/" + database + "/");
    }
    void TearDown() override {
        if (watcher) run(watcher.get(), "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
    }
    static void run(PGconn* connection, const std::string& sql) {
        PGresult* result = PQexec(connection, sql.c_str());
        EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK)
            << sql << ": " << PQerrorMessage(connection);
        PQclear(result);
    }
    // A connection of the test's own to its database.
    Admin inDatabase() const {
        engine::ServerPath parsed;
        EXPECT_EQ(engine::parseServerPath(path, parsed), AE_SUCCESS) << lastError();
        Admin connection(PQconnectdb(parsed.uri().c_str()));
        EXPECT_EQ(PQstatus(connection.get()), CONNECTION_OK) << PQerrorMessage(connection.get());
        return connection;
    }

    std::string database, path;
    Admin watcher;
};

// What the server refuses reaches the caller as a code and a text naming the dictionary.
TEST_F(ServerDictionaryFailures, FailuresOfTheServerSayWhatCouldNotBeDone) {
    const std::string dd = path + "A01/A01.ADD";
    ADSHANDLE h = 0;
    ASSERT_EQ(AdsDDCreate(u8(dd), 0, nullptr, &h), AE_SUCCESS) << lastError();
    // A database without tables yet has none to register.
    EXPECT_EQ(AdsDDAddTable(h, u8("T"), u8("T"), ADS_ADT, ADS_ANSI, nullptr, nullptr),
              AE_FILE_NOT_FOUND);
    EXPECT_EQ(lastError(), "Error 6004: The table file " + path + "A01/T.adt does not exist.");

    // The users held by another session: the change waits, then gives up saying so, also where
    // it cannot even read whether its user is the administrator.
    Admin other = inDatabase();
    run(other.get(), "BEGIN");
    run(other.get(), "LOCK TABLE velda_dictionary_users IN SHARE MODE");
    EXPECT_EQ(AdsDDCreateUser(h, nullptr, u8("CLERK"), u8("pw"), nullptr), AE_LOCKED);
    EXPECT_EQ(lastError(), "Error 5035: The data dictionary " + dd +
                               " is locked by another user; could not add user CLERK. Try again.");
    run(other.get(), "ROLLBACK");
    run(other.get(), "BEGIN");
    run(other.get(), "LOCK TABLE velda_dictionary_users IN ACCESS EXCLUSIVE MODE");
    EXPECT_EQ(AdsDDCreateUser(h, nullptr, u8("CLERK"), u8("pw"), nullptr), AE_LOCKED);
    EXPECT_EQ(lastError(), "Error 5035: The data dictionary " + dd +
                               " is locked by another user; could not read its users. Try again.");
    run(other.get(), "ROLLBACK");
    ASSERT_EQ(AdsDDCreateUser(h, nullptr, u8("CLERK"), u8("pw"), nullptr), AE_SUCCESS)
        << lastError();

    // A damaged catalog: the server's reason.
    run(other.get(), "ALTER TABLE velda_dictionary_tables RENAME TO velda_dictionary_gone");
    UNSIGNED32 code = 0;
    char value[20];
    UNSIGNED16 len = sizeof value;
    EXPECT_EQ(AdsDDGetTableProperty(h, u8("T"), ADS_DD_TABLE_DEFAULT_INDEX, value, &len),
              AE_INTERNAL);
    EXPECT_EQ(lastError(&code),
              "Error 6017: Could not read a property of T in the data dictionary " + dd +
                  ": relation \"velda_dictionary_tables\" does not exist.");
    EXPECT_EQ(code, AE_INTERNAL);
    ASSERT_EQ(AdsDisconnect(h), AE_SUCCESS);
}

}  // namespace
