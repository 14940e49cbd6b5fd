// The cloud database behind sync: a container with a private and a shared database,
// record zones named by their owner, single-record fetches with desired keys, file
// assets and zone-wide shares with their participants. This version has no cloud:
// the null backend fails every call with "Cloud sync is not available in this version."
// Calls block their caller until the database has answered.
#pragma once

#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/Foundation.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvane {

class CloudDatabaseError : public Error {
public:
    enum class Case { notAvailable, notAuthenticated };
    explicit CloudDatabaseError(Case c);
    Case kind() const { return case_; }
    //! The cloud's error code: 9 for a missing sign-in, else 0.
    int code() const { return case_ == Case::notAuthenticated ? 9 : 0; }

private:
    Case case_;
};

struct CloudZoneID {
    //! The owner name of the current user's own zones.
    static constexpr std::string_view currentUserDefaultName = "__defaultOwner__";
    std::string zoneName;
    std::string ownerName{currentUserDefaultName};
    bool operator==(const CloudZoneID&) const = default;
};

struct CloudRecordID {
    //! The record name of a zone's zone-wide share.
    static constexpr std::string_view zoneWideShareName = "cloudkit.zoneshare";
    std::string recordName;
    CloudZoneID zone;
    bool operator==(const CloudRecordID&) const = default;
};

//! A file of a record; the database keeps it at `fileURL` while the caller reads it.
struct CloudAsset {
    std::optional<std::filesystem::path> fileURL;
    bool operator==(const CloudAsset&) const = default;
};

using CloudFieldValue = std::variant<std::string, std::int64_t, double, Data, Date, CloudAsset>;

struct CloudRecord {
    CloudRecordID id;
    std::string recordType;
    std::map<std::string, CloudFieldValue> fields;
};

struct CloudShareParticipant {
    enum class Role { unknown, owner, privateUser, publicUser };
    enum class Permission { unknown, none, readOnly, readWrite };
    Role role = Role::unknown;
    Permission permission = Permission::unknown;
    //! The user record name of the participant's identity, when it has one.
    std::optional<std::string> userRecordName;
    enum class Acceptance { unknown, pending, accepted, removed };
    Acceptance acceptance = Acceptance::unknown;
    //! The identity's name as the person-name formatter gives it; empty when it has none.
    std::string formattedName{};
    //! The e-mail address the participant was looked up by, when there is one.
    std::optional<std::string> emailAddress{};
};

//! A share record: its fields (such as "kelvRoles") and its participants.
struct CloudShare {
    CloudRecord record;
    std::vector<CloudShareParticipant> participants;
};

class CloudDatabase {
public:
    enum class Scope { privateScope, sharedScope };
    //! What a fetch by record id returns: a plain record or a share.
    using Fetched = std::variant<CloudRecord, CloudShare>;
    //! One record's result of a fetch-records operation: the record or its own failure.
    struct RecordResult {
        CloudRecordID id;
        std::optional<CloudRecord> record;
        std::exception_ptr error;
    };

    virtual ~CloudDatabase() = default;
    virtual Scope scope() const = 0;
    //! Saves and deletes record zones. Throws the database's error.
    virtual void modifyRecordZones(const std::vector<CloudZoneID>& save, const std::vector<CloudZoneID>& remove) = 0;
    //! One record by its id. Throws the database's error (also for a missing record).
    virtual Fetched fetchRecord(const CloudRecordID& id) = 0;
    //! A fetch-records operation with only `desiredKeys` requested. Throws for a failure of
    //! the whole operation; per-record failures come back in their results.
    virtual std::vector<RecordResult> fetchRecords(const std::vector<CloudRecordID>& ids,
                                                   const std::vector<std::string>& desiredKeys) = 0;
};

class CloudContainer {
public:
    static constexpr std::string_view defaultIdentifier = "iCloud.com.oskadel.kelvane";
    virtual ~CloudContainer() = default;
    virtual std::string identifier() const = 0;
    virtual CloudDatabase& privateCloudDatabase() = 0;
    virtual CloudDatabase& sharedCloudDatabase() = 0;
};

//! This version's backend: every call fails with CloudDatabaseError (notAvailable).
class NullCloudContainer final : public CloudContainer {
public:
    explicit NullCloudContainer(std::string identifier = std::string(defaultIdentifier));
    std::string identifier() const override { return identifier_; }
    CloudDatabase& privateCloudDatabase() override { return private_; }
    CloudDatabase& sharedCloudDatabase() override { return shared_; }

private:
    class Database final : public CloudDatabase {
    public:
        explicit Database(Scope scope) : scope_(scope) {}
        Scope scope() const override { return scope_; }
        void modifyRecordZones(const std::vector<CloudZoneID>&, const std::vector<CloudZoneID>&) override;
        Fetched fetchRecord(const CloudRecordID&) override;
        std::vector<RecordResult> fetchRecords(const std::vector<CloudRecordID>&,
                                               const std::vector<std::string>&) override;

    private:
        Scope scope_;
    };

    std::string identifier_;
    Database private_{CloudDatabase::Scope::privateScope};
    Database shared_{CloudDatabase::Scope::sharedScope};
};

}  // namespace kelvane
