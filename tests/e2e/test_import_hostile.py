"""Importing what is no script file through the real channel: a device, a FIFO without a writer, a
folder, a file far larger than any script, and a link to each. Each import is refused with the import's
own message and creates nothing, and the program goes on answering: a FIFO or /dev/zero once froze it
for good, a huge file for many seconds."""
import os

from test_shell import invoke, switch_to_page

# Starts every import at once, each followed by a `scripts` call, and waits for all the answers: a
# window held up by one import would leave the calls after it unanswered.
IMPORT_ALL = """
    const [paths, done] = arguments;
    const shell = window.__LUMEN_SHELL__;
    const settle = (p) => p.then((value) => ({ok: value === undefined ? null : value}), (error) => ({error}));
    const calls = [];
    for (const path of paths) {
      calls.push(settle(shell.invoke('import_file', {path})));
      calls.push(settle(shell.invoke('scripts', {})));
    }
    Promise.all(calls).then(done);
"""


def test_imports_of_what_is_no_script_file_are_refused_and_the_program_keeps_answering(session, tmp_path):
    fifo = tmp_path / "no-writer.txt"
    os.mkfifo(fifo)
    folder = tmp_path / "folder.txt"
    folder.mkdir()
    huge = tmp_path / "huge.txt"
    with open(huge, "wb") as f:
        f.truncate(200 * 1024 * 1024)  # sparse: made at once
    targets = ["/dev/zero", str(fifo), str(folder), str(huge)]
    links = []
    for k, target in enumerate(targets):
        link = tmp_path / f"link-{k}.txt"
        os.symlink(target, link)
        links.append(str(link))

    driver = session.drive()
    switch_to_page(driver, "/index.html")
    answers = driver.execute_async_script(IMPORT_ALL, targets + links)
    for k, path in enumerate(targets + links):
        assert answers[2 * k] == {"error": "Couldn't read that file."}, path
        assert answers[2 * k + 1] == {"ok": []}, path
    assert os.listdir(os.path.join(session.data_dir, "scripts")) == []

    # A real script file beside them still imports.
    good = tmp_path / "Opening.txt"
    good.write_text("Good evening\n")
    imported = invoke(driver, "import_file", {"path": str(good)})["ok"]
    assert imported["title"] == "Opening"
    assert [s["id"] for s in invoke(driver, "scripts")["ok"]] == [imported["id"]]
