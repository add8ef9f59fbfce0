#include "platform/dos/dos_services.h"

#include <algorithm>

#include "common/run_error.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/errno_translation.h"
#include "platform/dos/host_files.h"

namespace gleaner {

namespace {

void appendComponent(std::string& path, std::string_view component) {
    if (!path.empty() && path.back() != '/') path += '/';
    path += component;
}

// The host path of the place's first count components: from the drive's root, or relative to
// the working directory ("." for the working directory itself).
std::string hostPathOf(const HostPlace& place, std::size_t count) {
    std::size_t size = place.hostRoot.size() + 3 * place.levelsUp;
    for (std::size_t i = 0; i < count; ++i) size += 1 + place.components[i].size();
    std::string path;
    path.reserve(size);
    path = place.hostRoot;
    for (std::size_t i = 0; i < place.levelsUp; ++i) appendComponent(path, "..");
    for (std::size_t i = 0; i < count; ++i) appendComponent(path, place.components[i]);
    return path.empty() ? std::string(".") : path;
}

std::string hostPathOf(const HostPlace& place) { return hostPathOf(place, place.components.size()); }

// A name with no directory part, not ending in a dot: its text is the entry's name.
bool isPlainName(std::string_view name) {
    return !name.empty() &&
           std::none_of(name.begin(), name.end(), [](char c) { return c == '\\' || c == '/' || c == ':'; }) &&
           !name.ends_with('.');
}

// The host path's components, for the text of a directory below the working directory.
std::vector<std::string> hostComponents(std::string_view path) {
    std::vector<std::string> components;
    while (!path.empty()) {
        const std::size_t end = std::min(path.find('/'), path.size());
        if (end > 0) components.emplace_back(path.substr(0, end));
        path.remove_prefix(std::min(end + 1, path.size()));
    }
    return components;
}

std::string entryPath(const std::string& directory, std::string_view entry) {
    std::string path = directory;
    appendComponent(path, entry);
    return path;
}

}  // namespace

DosServices::DosServices(const std::map<char, std::string>& drives) : host_(std::make_unique<HostFiles>()) {
    drives_['C'] = Drive{"/", Place{}};
    for (const auto& [letter, given] : drives) {
        std::string path = given;
        const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
        if (upper < 'A' || upper > 'Z' || upper == 'C' || path.empty()) continue;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        drives_[upper] = Drive{path, Place{path, 0, {}}};
    }
}

DosServices::~DosServices() = default;

std::map<char, std::string> DosServices::drivesFromSetting(std::string_view setting) {
    return parseDriveSetting(setting);
}

DosServices::Drive& DosServices::driveOf(const DosName& parsed, std::string_view name) {
    const auto found = drives_.find(parsed.drive.value_or('C'));
    if (found == drives_.end()) throw RunError{errors::deviceUnavailable, std::string(name)};
    return found->second;
}

std::string DosServices::currentDirectory() {
    const Place& current = drives_.at('C').current;
    if (!current.hostRoot.empty()) return directoryText('C', current.components);
    std::vector<std::string> components = hostComponents(host_->workingDirectory());
    components.resize(components.size() - std::min(current.levelsUp, components.size()));
    components.insert(components.end(), current.components.begin(), current.components.end());
    return directoryText('C', components);
}

void DosServices::markStartDirectory() {
    const Place& current = drives_.at('C').current;
    // Asked for what it raises: a working directory that is gone is no place to start from.
    if (current.hostRoot.empty()) host_->workingDirectory();
    startDirectory_ = current;
}

void DosServices::returnToStartDirectory() {
    ++changes_;
    drives_.at('C').current = startDirectory_;
}

DosServices::Place DosServices::locate(std::string_view name, const DosName& parsed, OpenBase base, LastComponent last,
                                       bool* lastLeft) {
    std::optional<Place> place = find(name, parsed, base, last, lastLeft);
    if (!place) throw RunError{errors::pathNotFound, std::string(name)};
    return std::move(*place);
}

std::optional<DosServices::Place> DosServices::find(std::string_view name, const DosName& parsed, OpenBase base,
                                                    LastComponent last, bool* lastLeft) {
    Drive& drive = driveOf(parsed, name);
    Place place;
    if (parsed.fromRoot) {
        place.hostRoot = drive.hostRoot;
    } else if (base == OpenBase::lastSearchDirectory && !parsed.drive && search_.directory) {
        place = *search_.directory;
    } else {
        place = drive.current;
    }
    std::size_t known = place.components.size();
    applyComponents(place.components, known, parsed.components, place.hostRoot.empty() ? &place.levelsUp : nullptr);
    if (known == place.components.size()) return place;

    std::string path = hostPathOf(place, known);
    for (std::size_t i = known; i < place.components.size(); ++i) {
        std::string& component = place.components[i];
        if (i + 1 == place.components.size() && last == LastComponent::leftToOpen) {
            *lastLeft = true;
            break;
        }
        const bool lastFile = i + 1 == place.components.size() && last == LastComponent::file;
        // Opens and creates never hold wildcards: a stream or a disk is a file to them.
        std::string found =
            caselessEntry(path, component, lastFile ? EntryKinds::withStreamsAndDisks : EntryKinds::directories);
        if (found.empty() && !lastFile) return std::nullopt;
        // A file to be made gets the name DOS means: "NEW." is NEW.
        component = found.empty() ? std::string(withoutTrailingDots(component)) : std::move(found);
        appendComponent(path, component);
    }
    return place;
}

void DosServices::changeDirectory(std::string_view path) {
    ++changes_;
    path = cutDosName(path);
    if (path.empty() || hasWildcard(path)) throw RunError{errors::pathNotFound, std::string(path)};
    const DosName parsed = parseDosName(path);
    Drive& drive = driveOf(parsed, path);
    Place place = locate(path, parsed, OpenBase::currentDirectory, LastComponent::directory);
    if (!host_->isDirectory(hostPathOf(place), path)) throw RunError{errors::pathNotFound, std::string(path)};
    drive.current = std::move(place);
}

std::string DosServices::findFirst(std::string_view pattern, SearchAttributes attributes) {
    // Nothing these services did could have changed what the same search found (the command
    // line's existence test and the walk that follows it).
    if (search_.directory && search_.pattern == pattern && search_.attributes == attributes &&
        search_.changes == changes_) {
        search_.next = 0;
        return findNext();
    }
    // A search that fails leaves no earlier one behind.
    search_ = Search{};
    search_ = searchFor(pattern, attributes, SIZE_MAX);
    search_.pattern = pattern;
    search_.attributes = attributes;
    search_.changes = changes_;
    return findNext();
}

bool DosServices::findsAny(std::string_view pattern, SearchAttributes attributes) {
    return !searchFor(pattern, attributes, 1).names.empty();
}

bool DosServices::searchTakes(std::string_view namePattern, SearchAttributes attributes, std::string_view entry) {
    if (attributes != SearchAttributes::normalAndHidden && entry.front() == '.') return false;
    return reachableByDosName(entry) && matchesPattern(namePattern, entry);
}

bool DosServices::findsOpenedEntry(std::string_view name, SearchAttributes attributes, std::string_view hostPath) {
    name = cutDosName(name);
    if (hasWildcard(name)) return false;
    const std::string_view namePattern = lastComponent(name);
    const std::string_view entry = hostPath.substr(hostPath.rfind('/') + 1);
    return !namePattern.empty() && namePattern != "." && namePattern != ".." && !entry.empty() &&
           searchTakes(namePattern, attributes, entry);
}

DosServices::Search DosServices::searchFor(std::string_view pattern, SearchAttributes attributes, std::size_t most) {
    Search found;
    pattern = cutDosName(pattern);
    // An empty pattern finds nothing; the open that follows refuses the empty name (error 64).
    if (pattern.empty()) return found;
    DosName parsed = parseDosName(pattern);
    if (parsed.endsInSeparator || parsed.components.empty()) parsed.components.emplace_back("*.*");
    const std::string namePattern = parsed.components.back();
    parsed.components.pop_back();

    Place directory = locate(pattern, parsed, OpenBase::currentDirectory, LastComponent::directory);
    const std::string hostDirectory = hostPathOf(directory);
    const auto wanted = [&](std::string_view entry) { return searchTakes(namePattern, attributes, entry); };
    // "." and ".." are directories, which never match.
    if (namePattern != "." && namePattern != "..") {
        found.regularOnly = hasWildcard(namePattern);
        if (found.regularOnly) {
            found.names =
                ListingOrder(host_->entriesOfKinds(hostDirectory, pattern, wanted, EntryKinds::regularFiles, most));
        } else {
            // A name without wildcards names one entry: the one its open takes.
            DirectoryListing named;
            for (const std::string& entry : entryFound(hostDirectory, namePattern, wanted, pattern)) named.add(entry);
            found.names = ListingOrder(std::move(named));
        }
    }
    found.directory = std::move(directory);
    found.hostDirectory = hostDirectory;
    return found;
}

std::string DosServices::findNext() {
    if (search_.next >= search_.names.size()) return {};
    return std::string(search_.names.at(search_.next++));
}

// By the one lookup rule for names that differ only in case: the exact spelling when it is of
// the kinds asked for, else the first entry of those kinds in search order. When none is of them,
// the exact spelling when it exists, else the first entry of any kind: what the request that
// follows makes of it tells what is wrong.
std::string DosServices::caselessEntry(const std::string& directory, std::string_view component, EntryKinds kinds,
                                       bool exactTried) {
    // The common case, without the lists the full lookup makes.
    if (std::optional<KeptListings::Entry> kept = listings_.keptEntryOfKinds(directory, component, kinds)) {
        return std::move(kept->name);
    }
    KeptListings::Named named;
    const std::vector<std::string> ofKinds = lookUp(directory, component, kinds, nullptr, named, exactTried);
    return chosenEntry(component, ofKinds.empty() ? named.entries : ofKinds);
}

std::vector<std::string> DosServices::entryFound(const std::string& directory, std::string_view component,
                                                 const std::function<bool(std::string_view)>& wanted,
                                                 std::string_view name) {
    KeptListings::Named named;
    const std::vector<std::string> found = lookUp(directory, component, EntryKinds::withStreamsAndDisks, wanted, named);
    if (named.error != 0) throw RunError{errorNumberForErrno(named.error, Missing::path), std::string(name)};
    if (found.empty()) return {};
    return {chosenEntry(component, found)};
}

std::vector<std::string> DosServices::lookUp(const std::string& directory, std::string_view component, EntryKinds kinds,
                                             const std::function<bool(std::string_view)>& wanted,
                                             KeptListings::Named& named, bool exactTried) {
    const auto passing = [&] {
        std::vector<std::string> entries;
        for (std::size_t i = 0; i < named.entries.size(); ++i) {
            if (named.ofKinds[i] && (!wanted || wanted(named.entries[i]))) entries.push_back(named.entries[i]);
        }
        return entries;
    };
    if (std::optional<KeptListings::Named> kept = listings_.keptEntriesNaming(directory, component, kinds)) {
        named = std::move(*kept);
        std::vector<std::string> entries = passing();
        if (!entries.empty()) return entries;
    } else if (!exactTried && (!wanted || wanted(component)) &&
               host_->isOfKinds(entryPath(directory, component), kinds)) {
        // The exact spelling, when it is of the kinds, is the entry the lookup takes.
        return {std::string(component)};
    }
    // A kept listing may miss what was made since: its miss is checked in a fresh one.
    named = listings_.freshEntriesNaming(directory, component, kinds);
    return passing();
}

FileNumber DosServices::open(std::string_view name, FileAccess access, OpenBase base, bool create,
                             std::string* hostName) {
    const FileName file = parseFileName(name);
    name = file.text;
    const DosName& parsed = file.parsed;
    driveOf(parsed, name);
    // A device name means the device only where no host entry takes it: aux.c is a file
    // wherever one is.
    if (file.namesDevice && !holdsHostEntry(name, parsed, base)) return host_->openDosDevice(name);
    const auto hostPath = [&parsed](const Place& place) {
        std::string path = hostPathOf(place);
        if (parsed.endsInSeparator) path += '/';
        return path;
    };
    if (const std::optional<std::string> found = searchedEntryPath(name, base); found && !create) {
        return host_->openFile(*found, access, false, name);
    }
    if (!create && !parsed.endsInSeparator) return openLookedUp(name, parsed, base, access);
    // The file the search of this name finds: a create appends to it, in whatever case.
    const Place place = locate(name, parsed, base, LastComponent::file);
    const FileNumber opened = host_->openFile(hostPath(place), access, create, name);
    if (hostName != nullptr && !place.components.empty()) *hostName = place.components.back();
    return opened;
}

FileNumber DosServices::openLookedUp(std::string_view name, const DosName& parsed, OpenBase base, FileAccess access) {
    bool lastLeft = false;
    Place place = locate(name, parsed, base, LastComponent::leftToOpen, &lastLeft);
    if (lastLeft) {
        std::string& last = place.components.back();
        const std::string directory = hostPathOf(place, place.components.size() - 1);
        // The exact spelling, where it is of the kinds an open takes, is the file the lookup takes.
        if (const std::optional<FileNumber> opened =
                host_->openOfKinds(entryPath(directory, last), EntryKinds::withStreamsAndDisks, access, name)) {
            return *opened;
        }
        std::string found = caselessEntry(directory, last, EntryKinds::withStreamsAndDisks, true);
        last = found.empty() ? std::string(withoutTrailingDots(last)) : std::move(found);
    }
    return host_->openFile(hostPathOf(place), access, false, name);
}

bool DosServices::holdsHostEntry(std::string_view name, const DosName& parsed, OpenBase base) {
    const std::optional<Place> place = find(name, parsed, base, LastComponent::file);
    return place && host_->entryExists(hostPathOf(*place), name);
}

FileNumber DosServices::openExisting(std::string_view name, FileAccess access, OpenBase base) {
    return open(name, access, base, false);
}

FileNumber DosServices::createFile(std::string_view name) {
    std::string made;
    const FileNumber file = open(name, FileAccess::readWrite, OpenBase::currentDirectory, true, &made);
    listings_.forget();
    // A file made where the last search looked may be missing from the names it found.
    if (search_.directory && !made.empty() && searchedDirectoryHolds(made, name)) ++changes_;
    return file;
}

bool DosServices::searchedDirectoryHolds(const std::string& entry, std::string_view name) {
    std::string path = hostPathOf(*search_.directory);
    appendComponent(path, entry);
    try {
        return host_->entryExists(path, name);
    } catch (const RunError&) {
        return true;
    }
}

std::optional<std::string> DosServices::searchedEntryPath(std::string_view name, OpenBase base) {
    // The name the last search found last, as it found it: the entry spelled so is the one an
    // open takes whenever it is a file, which the open of the path sees for itself. No lookup then.
    if (base != OpenBase::lastSearchDirectory || !search_.directory || search_.next == 0 ||
        search_.names.at(search_.next - 1) != name) {
        return std::nullopt;
    }
    std::string path;
    searchedHostPath(name, path);
    return path;
}

void DosServices::searchedHostPath(std::string_view entry, std::string& path) const {
    path = search_.hostDirectory;
    appendComponent(path, entry);
}

bool DosServices::hostPathToOpen(std::string_view name, OpenBase base, std::string& path, bool& listedRegular) {
    name = cutDosName(name);
    listedRegular = false;
    try {
        refuseBadFileName(name);
        // A name the walk took from the last search, as the search found it: the entry spelled
        // so is the one an open takes whenever it is a file, which the opener of the path sees.
        if (isPlainName(name) && base == OpenBase::lastSearchDirectory && search_.directory) {
            if (isDeviceName(name)) return false;
            searchedHostPath(name, path);
            listedRegular = search_.regularOnly;
            return true;
        }
        // A name in the current directory, as a list made there gives it, needs no parse.
        std::string_view plain = name;
        while (plain.starts_with("./") || plain.starts_with(".\\")) plain.remove_prefix(2);
        if (base == OpenBase::currentDirectory && isPlainName(plain)) {
            if (isDeviceName(plain)) return false;
            const std::string directory = hostPathOf(drives_.at('C').current);
            std::string last(plain);
            takeLastAhead(directory, last, listedRegular);
            // As hostPathOf spells it: the working directory's entries without "./".
            path = directory == "." ? std::move(last) : entryPath(directory, last);
            return true;
        }
        const FileName file = parseFileName(name);
        if (file.parsed.endsInSeparator || file.namesDevice) return false;
        bool lastLeft = false;
        Place place = locate(name, file.parsed, base, LastComponent::leftToOpen, &lastLeft);
        if (lastLeft)
            takeLastAhead(hostPathOf(place, place.components.size() - 1), place.components.back(), listedRegular);
        path = hostPathOf(place);
        return true;
    } catch (const RunError&) {
        return false;
    }
}

void DosServices::takeLastAhead(const std::string& directory, std::string& last, bool& listedRegular) {
    const bool kept = listings_.holds(directory);
    if (kept) {
        if (std::optional<KeptListings::Entry> entry =
                listings_.keptEntryOfKinds(directory, last, EntryKinds::withStreamsAndDisks)) {
            last = std::move(entry->name);
            listedRegular = entry->regular;
            return;
        }
    }
    // Where exact spellings were found and no listing is kept, the next one is handed on as it
    // is: the open ahead takes it only as a regular file, which the lookup would take too.
    if (!kept && directory == exactSpellingsFound_) return;
    if (!kept && host_->isOfKinds(entryPath(directory, last), EntryKinds::withStreamsAndDisks)) {
        exactSpellingsFound_ = directory;
        return;
    }
    std::string found = caselessEntry(directory, last, EntryKinds::withStreamsAndDisks, !kept);
    last = found.empty() ? std::string(withoutTrailingDots(last)) : std::move(found);
}

OpenFiles& DosServices::files() { return *host_; }

}  // namespace gleaner
