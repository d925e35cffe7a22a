#include "kept.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "files.h"
#include "match.h"
#include "text.h"
#include "say.h"

namespace trials {

std::string TrialName(const Study &study, int rate, long trial)
{
	std::string kind = study.damage.kind == Kind::bit ? "flips" : Join(Split(DamageText(study.damage), ':'), "") + "_";
	return (study.flipping ? kind : "") + study.rows[rate].text + "-" + std::to_string(trial);
}

namespace {

// The path of a file from a directory, both absolute: up to the parts
// they share, then down.
std::string RelativePath(const std::string &dir, const std::string &path)
{
	std::vector<std::string> from = Split(dir.substr(1), '/'), to = Split(path.substr(1), '/');
	std::size_t shared = 0;
	while (shared + 1 < to.size() && shared < from.size() && from[shared] == to[shared])
		shared++;
	std::string relative;
	for (std::size_t up = shared; up < from.size(); up++)
		relative += "../";
	return relative + Join(std::vector<std::string>(to.begin() + static_cast<long>(shared), to.end()), "/");
}

// The lines of a replay that find the input and the program that remakes
// the damaged file.  The input is the replay's argument, else the study's
// where it was, else the one that lies from the replay's directory where
// it lay from the kept one: the first of them whose SHA-256 is the
// study's.  The program is the one the study had, else the one on PATH: a
// kept directory can be moved, or handed on, and still replay.
std::string FindInput(const Keeping &keeping, const Study &study)
{
	std::string made = study.flipping ? keeping.tool : keeping.noisyline;
	return "if [ $# -gt 0 ]; then set -- \"$1\"; else set -- " + Quote(keeping.input) + " \"$(dirname \"$0\")\"/" +
	       Quote(RelativePath(keeping.dir, keeping.input)) + "; fi\ninput=\n"
	       "for try do\n"
	       "\tif [ -f \"$try\" ] && [ \"$(sha256sum < \"$try\")\" = \"" + study.digest + "  -\" ]; then input=$try; break; fi\n"
	       "done\n"
	       "if [ -z \"$input\" ]; then\n"
	       "\techo \"$0: no input with the study's SHA-256 " + study.digest + " (looked at: $*)\" >&2\n"
	       "\texit 125\nfi\n"
	       "made=" + Quote(made) + "\n[ -x \"$made\" ] || made=" + Basename(made) + "\n";
}

// The line of a replay that makes trial i's damaged file again, as file:
// with noisyline at a rate, with this program's --damaged for --flips.
// The command that makes the trial's file again.  A failure of it is
// said, with what the program said, and ends the replay with 125, which no
// check's status is taken for.
std::string Remake(const Keeping &keeping, const Study &study, int r, long i, const std::string &file)
{
	std::string command =
	    !study.flipping
	        ? "NOISYLINE_SEED=" + std::to_string(SeedOf(study, i)) + " \"$made\" -p " + study.rows[r].text +
	              " < \"$input\""
	        : "\"$made\" --flips " + study.rows[r].text + " -n " + std::to_string(study.rows[r].trials) + " -b " +
	              std::to_string(study.base) +
	              (study.damage.kind == Kind::bit ? "" : " --damage " + DamageText(study.damage)) + " --damaged " +
	              std::to_string(i) + " -i \"$input\"";
	return FindInput(keeping, study) + command + " > " + file + " 2> \"$work/made.err\" || {\n\tgrep -v -e ' bits changed$' -e ': Using bit error rate' \"$work/made.err\" >&2\n"
	       "\techo \"$0: the damaged file could not be made again\" >&2\n\texit 125\n}\n";
}

// A file of a kept trial, and what goes in it.
struct KeptFile {
	std::string path;
	const std::string *data;
	bool executable;
};

// Where a kept file is written before it is renamed into place.
std::string PartName(const std::string &path)
{
	return Dirname(path) + "/." + Basename(path) + ".part";
}

// Writes the files under names of their own, then renames them into place
// in order, so that all of them are there or none: a disk that fills
// midway leaves nothing of the trial.  Returns the error, and the file it
// came with, or 0.
int WriteAllOrNone(const std::vector<KeptFile> &files, std::string *failed)
{
	std::size_t written = 0, renamed = 0;
	int error = 0;
	while (!error && written < files.size()) {
		const KeptFile &file = files[written++];
		error = MakeFile(PartName(file.path), *file.data, file.executable);
		if (error)
			*failed = file.path;
	}
	for (; !error && renamed < files.size(); renamed++)
		if (rename(PartName(files[renamed].path).c_str(), files[renamed].path.c_str()) != 0) {
			error = errno;
			*failed = files[renamed].path;
		}
	if (!error)
		return 0;
	for (std::size_t f = 0; f < written; f++)
		unlink((f < renamed ? files[f].path : PartName(files[f].path)).c_str());
	return error;
}

// A text inside double quotes of sh, as it is.
std::string Escaped(const std::string &text)
{
	std::string escaped;
	for (char c : text) {
		if (c == '"' || c == '\\' || c == '$' || c == '`')
			escaped += '\\';
		escaped += c;
	}
	return escaped;
}

// The replay's last lines: the check, and with --detected-if what it wrote
// searched as the study searched it, a match of a check that exited 0
// ending the replay with 1, as a check that detected the damage.
std::string Checked(const Study &study, const std::string &check)
{
	if (study.detectedIf.empty())
		return check + "\n";
	std::string pattern = Quote(study.detectedIf);
	return check + " > \"$work/out\" 2> \"$work/err\"\nstatus=$?\ncat \"$work/out\"\ncat \"$work/err\" >&2\n"
	       "if [ $status -eq 0 ] && grep -a -E -q -e " + pattern + " \"$work/out\" \"$work/err\"; then\n"
	       "\techo \"$0: a line the check wrote matches --detected-if: detected\" >&2\n\texit 1\nfi\nexit $status\n";
}

// The replay's line that runs a served check on one request for the file:
// its answer, the trial's status, is what the replay ends with; a check
// that ends without one ends it with its own status, or 137 (killed) for
// 0.  With -e, the output it wrote to its file is shown.
std::string AskOnce(const std::string &command, const std::string &file, bool expecting)
{
	std::string request = expecting ? "printf '%s\\t%s\\n' " + file + " \"$work/output\"" : "printf '%s\\n' " + file;
	return request + " | " + command + " > \"$work/answer\"\n"
	       "status=$?\n" +
	       (expecting ? "[ -f \"$work/output\" ] && cat \"$work/output\"\n" : "") +
	       "read -r answer < \"$work/answer\" || { [ \"$status\" -ne 0 ] || status=137; exit \"$status\"; }\n"
	       "case $answer in\n"
	       "''|*[!0-9]*|????*) echo \"$0: the check answered '$answer', not a status\" >&2; exit 137 ;;\n"
	       "esac\n"
	       "exit \"$answer\"\n";
}

}  // namespace

std::string Quote(const std::string &word)
{
	// With = in it, a first word would be taken for an assignment.
	if (Matches(word, "[A-Za-z0-9_./:,+-]+"))
		return word;
	std::string quoted = "'";
	for (char c : word)
		quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return quoted + "'";
}

void Keep(const Keeping &keeping, const Study &study, int r, long i, Outcome outcome, const std::string &damaged,
          const std::string &out, const std::string &err)
{
	std::string name = TrialName(study, r, i);
	std::string base = keeping.dir + "/" + name;
	std::string file = "\"$work\"/" + name + ".damaged";
	std::vector<std::string> command;
	bool named = false;
	for (const std::string &word : study.check) {
		std::string quoted = FillIn(
		    word, file, [](const std::string &piece) { return piece.empty() ? piece : Quote(piece); }, &named);
		command.push_back(quoted.empty() ? "''" : quoted);
	}
	// The check may change or remove its file and the directory it is in:
	// it gets a copy in a directory of the replay's own.
	std::string seed = study.rows[r].subsets ? "every subset tried" : "seed " + std::to_string(SeedOf(study, i));
	std::string replay =
	    "#!/bin/sh\n# " + RowName(study, r) + ", trial " + std::to_string(i) + ", " + seed + ": " +
	    NameOf(outcome) + ".\n# Makes the trial's damaged file again with " +
	    (study.flipping ? programName : "noisyline") +
	    ", in a temporary\n"
	    "# directory of its own, and runs the check on it where the study ran;\n"
	    "# the file kept beside this script stays as it is.  The input is the\n"
	    "# argument, if one is given, else found where the study's was: its\n"
	    "# SHA-256 must be the study's.\n"
	    "kept=${0%.replay}.damaged\n"
	    "work=$(mktemp -d \"${TMPDIR:-/tmp}/noisyline-replay.XXXXXX\") || exit\n"
	    "trap 'rm -rf \"$work\"' EXIT\n"
	    "trap 'exit 129' HUP; trap 'exit 130' INT; trap 'exit 143' TERM\n" +
	    Remake(keeping, study, r, i, file) + "if [ -f \"$kept\" ] && ! cmp -s " + file + " \"$kept\"; then\n"
	    "\techo \"$0: " +
	    (study.flipping ? programName : "noisyline") +
	    " made another file than the one kept beside this script\" >&2\n"
	    "fi\n"
	    "cd " +
	    Quote(keeping.cwd) + " 2>/dev/null || echo \"$0: the study ran in " + Escaped(keeping.cwd) +
	    ", which is not here: the check runs in $(pwd)\" >&2\n" +
	    (study.served ? AskOnce(Join(command, " "), file, study.expecting)
	                  : Checked(study, Join(command, " ") + (named ? " < /dev/null" : " < " + file)));
	std::string failed;
	if (int error = WriteAllOrNone({{base + ".damaged", &damaged, false},
	                                {base + ".out", &out, false},
	                                {base + ".err", &err, false},
	                                {base + ".replay", &replay, true}},
	                               &failed))
		Fail("cannot write '" + Printable(failed) + "': " + ErrorText(error) + " (" + RowName(study, r) + ", trial " +
		     std::to_string(i) + ")");
}

}  // namespace trials
