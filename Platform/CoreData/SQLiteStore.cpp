/*
 * Wraps one SQLite connection. open() creates the folder and file, turns on WAL and full sync, and
 * in one immediate transaction creates or extends a table per entity, each with a Z_PK integer key
 * and one column per attribute. fetch() and save() build SQL from quoted identifiers and bind
 * every value. They reuse prepared statements cached by SQL text in statements_, and wrap each use
 * in StatementUse so the statement is reset and unbound on every exit. save() applies deletes,
 * updates and inserts inside BEGIN IMMEDIATE and rolls back on failure. The destructor finalizes
 * the cached statements, then closes the connection.
 */
#include "CoreData/SQLiteStore.h"

#include <sqlite3.h>

#include <set>
#include <system_error>

namespace {

// Each double quote is doubled inside the quotes, so a"b becomes "a""b". This also covers the
// index names built from entity and attribute names.
std::string quoted(const std::string& identifier) {
    std::string text = "\"";
    for (const char c : identifier) {
        text += c;
        if (c == '"') {
            text += '"';
        }
    }
    return text + "\"";
}

const char* columnType(const NSAttributeDescription& attribute) {
    if (!attribute.isInteger()) {
        return "TEXT";
    }
    // Non-optional integer columns are NOT NULL DEFAULT 0, so rows that existed before an ADD
    // COLUMN read 0, matching defaultValue(). Text columns are nullable whatever isOptional says.
    return attribute.isOptional ? "INTEGER" : "INTEGER NOT NULL DEFAULT 0";
}

int bind(sqlite3_stmt* statement, int index, const NSAttributeValue& value) {
    // Returns SQLite's result code. A monostate value binds NULL.
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return sqlite3_bind_int64(statement, index, *integer);
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the string need not outlive the
        // statement use.
        return sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()),
                                 SQLITE_TRANSIENT);
    }
    return sqlite3_bind_null(statement, index);
}

NSAttributeValue column(sqlite3_stmt* statement, int index,
                        const NSAttributeDescription& attribute) {
    // NULL reads as the attribute's default: 0 for a non-optional integer, absent otherwise.
    if (sqlite3_column_type(statement, index) == SQLITE_NULL) {
        return attribute.defaultValue();
    }
    if (attribute.isInteger()) {
        // Integer columns are read as int64 whatever their declared width.
        return static_cast<std::int64_t>(sqlite3_column_int64(statement, index));
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    // The length comes from sqlite3_column_bytes, called after sqlite3_column_text so it measures
    // that text; embedded NUL bytes are kept.
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
}

// Resets a cached statement when a use of it ends, however it ends.
struct StatementUse {
    explicit StatementUse(sqlite3_stmt* statement) : statement(statement) {}
    ~StatementUse() {
        if (statement != nullptr) {
            // Resetting and clearing lets the next user of the cached statement start with no
            // pending step and no leftover bindings.
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    sqlite3_stmt* statement;
};

}  // namespace

Result<std::shared_ptr<SQLiteStore>> SQLiteStore::open(const std::filesystem::path& file,
                                                       const NSManagedObjectModel& model) {
    std::error_code folderError;
    // The error_code overload reports a failure instead of throwing. A folder that already exists
    // is not an error.
    std::filesystem::create_directories(file.parent_path(), folderError);
    if (folderError) {
        return describedError(NSPOSIXErrorDomain, folderError.value(),
                              "Could not create the folder " + file.parent_path().string() + ": " +
                                  folderError.message());
    }

    std::shared_ptr<SQLiteStore> store(new SQLiteStore(file));
    const int opened = sqlite3_open_v2(file.c_str(), &store->db_,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened != SQLITE_OK) {
        return store->lastError(opened);
    }
    // Extended result codes make the codes stored in NSError more specific.
    sqlite3_extended_result_codes(store->db_, 1);
    // Waits up to 5000 ms for a lock held by another connection before a statement fails as busy.
    sqlite3_busy_timeout(store->db_, 5000);

    // WAL keeps readers and the writer apart; FULL makes a returned commit survive a
    // crash of the process or of the machine.
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
        if (auto error = store->execute(pragma)) {
            return error;
        }
    }
    // Migration runs in one immediate transaction, so every entity is brought up to date or none
    // is.
    if (auto error = store->execute("BEGIN IMMEDIATE")) {
        return error;
    }
    for (const auto& entity : model.entities()) {
        if (auto error = store->migrate(*entity)) {
            // The ROLLBACK result is ignored so that the migration error is the one returned.
            store->execute("ROLLBACK");
            return error;
        }
    }
    if (auto error = store->execute("COMMIT")) {
        store->execute("ROLLBACK");
        return error;
    }
    return store;
}

SQLiteStore::~SQLiteStore() {
    // Every cached statement is finalized before the connection is closed.
    for (auto& [sql, statement] : statements_) {
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db_);
}

std::shared_ptr<const NSError> SQLiteStore::lastError(int code) const {
    // The connection's own message is preferred; with no connection, the generic text for the code
    // is used.
    const char* message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    return describedError(NSSQLiteErrorDomain, code, message);
}

std::shared_ptr<const NSError> SQLiteStore::execute(const std::string& sql) {
    const int result = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) {
        return lastError(result);
    }
    return nullptr;
}

Result<sqlite3_stmt*> SQLiteStore::prepare(const std::string& sql) {
    // The cache key is the exact SQL text. Values are bound rather than written into the text, so,
    // for example, every fetch of one entity with the same predicate key and operator reuses one
    // statement. A failed prepare is not cached.
    if (const auto found = statements_.find(sql); found != statements_.end()) {
        return found->second;
    }
    sqlite3_stmt* statement = nullptr;
    const int result = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (result != SQLITE_OK) {
        return lastError(result);
    }
    statements_.emplace(sql, statement);
    return statement;
}

std::shared_ptr<const NSError> SQLiteStore::migrate(const NSEntityDescription& entity) {
    const std::string table = quoted(entity.name);
    // "Z_PK" INTEGER PRIMARY KEY is SQLite's rowid alias, which is why sqlite3_last_insert_rowid
    // yields it after an insert.
    std::string create = "CREATE TABLE IF NOT EXISTS " + table + " (\"Z_PK\" INTEGER PRIMARY KEY";
    for (const auto& attribute : entity.attributes) {
        create += ", " + quoted(attribute.name) + " " + columnType(attribute);
    }
    create += ")";
    if (auto error = execute(create)) {
        return error;
    }

    // Columns that an older file lacks are added; their rows read the default.
    std::set<std::string> existing;
    {
        sqlite3_stmt* info = nullptr;
        const std::string sql = "PRAGMA table_info(" + table + ")";
        // This query is not cached: it is prepared with v2 and finalized right after reading.
        // Column 1 of table_info holds each column's name.
        const int result = sqlite3_prepare_v2(db_, sql.c_str(), -1, &info, nullptr);
        if (result != SQLITE_OK) {
            return lastError(result);
        }
        while (sqlite3_step(info) == SQLITE_ROW) {
            existing.insert(reinterpret_cast<const char*>(sqlite3_column_text(info, 1)));
        }
        sqlite3_finalize(info);
    }
    for (const auto& attribute : entity.attributes) {
        if (!existing.contains(attribute.name)) {
            if (auto error = execute("ALTER TABLE " + table + " ADD COLUMN " +
                                     quoted(attribute.name) + " " + columnType(attribute))) {
                return error;
            }
        }
        // The index is named "<entity>_<attribute>_index", and IF NOT EXISTS keeps repeated opens
        // harmless.
        if (attribute.isIndexed) {
            if (auto error = execute("CREATE INDEX IF NOT EXISTS " +
                                     quoted(entity.name + "_" + attribute.name + "_index") +
                                     " ON " + table + " (" + quoted(attribute.name) + ")")) {
                return error;
            }
        }
    }
    return nullptr;
}

std::shared_ptr<const NSError> SQLiteStore::fetch(
    const NSEntityDescription& entity, const std::optional<NSPredicate>& predicate,
    const std::function<bool(std::int64_t)>& wantsValues, std::vector<Row>& rows) {
    // Z_PK is result column 0 and the attributes follow from column 1, which column(statement, i +
    // 1) relies on.
    std::string sql = "SELECT \"Z_PK\"";
    for (const auto& attribute : entity.attributes) {
        sql += ", " + quoted(attribute.name);
    }
    sql += " FROM " + quoted(entity.name);
    if (predicate) {
        // Only the key is written into the SQL, quoted. The value is bound to ?1.
        sql += " WHERE " + quoted(predicate->key()) + " " + predicate->sqlOperator() + " ?1";
    }
    sql += " ORDER BY \"Z_PK\"";

    auto prepared = prepare(sql);
    if (!prepared) {
        return prepared.error();
    }
    sqlite3_stmt* statement = prepared.value();
    StatementUse use(statement);
    if (predicate) {
        // The predicate's argument (int64 or text) is converted to an attribute value so bind()
        // can handle it.
        const NSAttributeValue bound = std::visit(
            [](const auto& value) { return NSAttributeValue(value); }, predicate->value());
        if (const int result = bind(statement, 1, bound); result != SQLITE_OK) {
            return lastError(result);
        }
    }
    for (;;) {
        const int step = sqlite3_step(statement);
        if (step == SQLITE_DONE) {
            return nullptr;
        }
        if (step != SQLITE_ROW) {
            // Rows are appended to whatever `rows` already held. On a step error the whole vector
            // is cleared, so the caller gets nothing partial.
            rows.clear();
            return lastError(step);
        }
        Row row;
        row.rowId = sqlite3_column_int64(statement, 0);
        // A row whose values are not wanted still appears, with its rowId and empty values.
        if (wantsValues && !wantsValues(row.rowId)) {
            rows.push_back(std::move(row));
            continue;
        }
        row.values.reserve(entity.attributes.size());
        for (std::size_t i = 0; i < entity.attributes.size(); ++i) {
            row.values.push_back(column(statement, static_cast<int>(i) + 1, entity.attributes[i]));
        }
        rows.push_back(std::move(row));
    }
}

std::shared_ptr<const NSError> SQLiteStore::save(const Changes& changes,
                                                 std::vector<std::int64_t>& newRowIds) {
    // IMMEDIATE takes the write lock up front, so a concurrent writer makes this wait up to the
    // busy timeout instead of failing partway through.
    if (auto error = execute("BEGIN IMMEDIATE")) {
        return error;
    }
    std::vector<std::int64_t> inserted;
    auto error = apply(changes, inserted);
    if (!error) {
        error = execute("COMMIT");
    }
    if (error) {
        // ROLLBACK runs only while a transaction is still open. SQLite may already have ended it
        // itself on some errors.
        if (sqlite3_get_autocommit(db_) == 0) {
            execute("ROLLBACK");
        }
        return error;
    }
    // On failure newRowIds is left as it was.
    newRowIds = std::move(inserted);
    return nullptr;
}

std::shared_ptr<const NSError> SQLiteStore::apply(const Changes& changes,
                                                  std::vector<std::int64_t>& newRowIds) {
    // run binds the values to ?1..?N and the row id to ?N+1. For a delete, values is null, so the
    // row id goes to ?1. Each statement must finish with SQLITE_DONE.
    const auto run = [&](const Result<sqlite3_stmt*>& prepared,
                         const std::vector<NSAttributeValue>* values,
                         std::optional<std::int64_t> rowId) -> std::shared_ptr<const NSError> {
        if (!prepared) {
            return prepared.error();
        }
        sqlite3_stmt* statement = prepared.value();
        StatementUse use(statement);
        int index = 1;
        if (values != nullptr) {
            for (const auto& value : *values) {
                if (const int result = bind(statement, index++, value); result != SQLITE_OK) {
                    return lastError(result);
                }
            }
        }
        if (rowId) {
            if (const int result = sqlite3_bind_int64(statement, index, *rowId);
                result != SQLITE_OK) {
                return lastError(result);
            }
        }
        if (const int result = sqlite3_step(statement); result != SQLITE_DONE) {
            return lastError(result);
        }
        return nullptr;
    };

    // Deletes run first, then updates, then inserts, all in the caller's open transaction.
    for (const auto& change : changes.deletes) {
        if (auto error =
                run(prepare("DELETE FROM " + quoted(change.entity->name) + " WHERE \"Z_PK\" = ?1"),
                    nullptr, change.rowId)) {
            return error;
        }
    }
    for (const auto& change : changes.updates) {
        std::string sql = "UPDATE " + quoted(change.entity->name) + " SET ";
        const auto& attributes = change.entity->attributes;
        // An update writes every attribute. With three attributes the SQL is SET "a" = ?1, "b" =
        // ?2, "c" = ?3 WHERE "Z_PK" = ?4, so values must follow the entity's attribute order.
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            sql +=
                (i > 0 ? ", " : "") + quoted(attributes[i].name) + " = ?" + std::to_string(i + 1);
        }
        sql += " WHERE \"Z_PK\" = ?" + std::to_string(attributes.size() + 1);
        if (auto error = run(prepare(sql), change.values, change.rowId)) {
            return error;
        }
    }
    for (const auto& change : changes.inserts) {
        std::string columns;
        std::string placeholders;
        const auto& attributes = change.entity->attributes;
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            columns += (i > 0 ? ", " : "") + quoted(attributes[i].name);
            placeholders += (i > 0 ? ", ?" : "?") + std::to_string(i + 1);
        }
        std::string sql = "INSERT INTO " + quoted(change.entity->name);
        // An entity with no attributes inserts a row holding only its key, since an empty column
        // list is not valid SQL.
        if (attributes.empty()) {
            sql += " DEFAULT VALUES";
        } else {
            sql += " (";
            sql += columns;
            sql += ") VALUES (";
            sql += placeholders;
            sql += ")";
        }
        if (auto error = run(prepare(sql), change.values, std::nullopt)) {
            return error;
        }
        // Each key is read right after its insert, so newRowIds follows the order of
        // changes.inserts.
        newRowIds.push_back(sqlite3_last_insert_rowid(db_));
    }
    return nullptr;
}
