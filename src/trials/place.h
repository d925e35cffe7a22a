// Where one trial at a time has its damaged file: a directory of its own,
// and the file kept from trial to trial.  Each trial writes only the bytes
// it changes (and those the trial before changed, back), and the file is
// written whole again only when a check changed it.
#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

namespace trials {

class Place {
public:
	// dir: the directory, made when it is missing; named: the check is
	// given the file's name ({}): the file is then dir/check/NAME.damaged,
	// and dir/check is emptied when a check left something in it.
	Place(const std::string &dir, bool named) : dir(dir), home(named ? dir + "/check" : dir), named(named) {}
	~Place();
	Place(const Place &) = delete;
	Place &operator=(const Place &) = delete;
	Place(Place &&other) noexcept;

	// Makes the file hold damaged, the input with the trial's bytes
	// changed (or, shorter, cut or with blocks dropped), under the trial's
	// name; *path is its path.  Returns 0, or
	// the errno.
	int Make(const std::string &input, const std::string &damaged, const std::string &name, std::string *path);
	// After the trial's check: whether the check changed the file (its
	// size, modification or change time, or links) or, named, its
	// directory; they are made again whole for the next trial.
	void Look();

private:
	std::string dir;
	std::string home;  // where the file is
	bool named;
	int fd = -1;       // the file, read and written
	std::string path;  // its name now
	struct stat made = {}, dirMade = {};  // as the tool left them
	std::vector<std::pair<std::size_t, std::size_t>> runs;  // the bytes the trial changed: from, to
	bool resized = false;  // the file is not the input's length

	int Create(const std::string &input, const std::string &file);
	int Stamp();
};

}  // namespace trials
