#!/usr/bin/env python3
"""Makes an offline HTML page (one file, no scripts, no outside links needed) from sections of README.md.

    readme_page.py README.md OUT.html "Section title" ["Another section" ...]

Each named "## " section is taken whole (up to the next "## "), in the order given. Only what the README
writes is understood: headings, paragraphs, lists with items that hold text and code blocks, fenced code,
tables, `code`, **bold** and [links](...) (kept as their text). A section that is not found stops the script.
"""
import html
import re
import sys


def inline(text):
    text = html.escape(text, quote=False)
    text = re.sub(r"`([^`]+)`", r"<code>\1</code>", text)
    text = re.sub(r"\*\*(.+?)\*\*", r"<strong>\1</strong>", text)
    text = re.sub(r"\[([^\]]+)\]\([^)]*\)", r"\1", text)
    return text


def section(lines, title):
    for i, line in enumerate(lines):
        if line.rstrip() == "## " + title:
            end = next((j for j in range(i + 1, len(lines)) if lines[j].startswith("## ")), len(lines))
            return lines[i:end]
    sys.exit(f"readme_page.py: no section \"## {title}\" in the README")


def render(lines):
    out, paragraph, lists = [], [], []  # lists: the open list tags, innermost last

    def flush():
        if paragraph:
            out.append(("<p>" if not lists else "") + inline(" ".join(paragraph)) + ("</p>" if not lists else ""))
            paragraph.clear()

    def close_lists():
        flush()
        while lists:
            out.append(f"</li></{lists.pop()}>")

    i = 0
    while i < len(lines):
        line = lines[i].rstrip("\n")
        stripped = line.strip()
        item = re.match(r"^(\s*)(\d+\.|-) (.*)$", line)
        if stripped.startswith("```"):
            flush()
            indent = len(line) - len(line.lstrip())
            code = []
            i += 1
            while i < len(lines) and not lines[i].strip().startswith("```"):
                code.append(lines[i].rstrip("\n")[indent:])
                i += 1
            out.append("<pre><code>" + html.escape("\n".join(code), quote=False) + "</code></pre>")
        elif stripped.startswith("|"):
            close_lists()
            rows = []
            while i < len(lines) and lines[i].strip().startswith("|"):
                cells = [c.strip() for c in lines[i].strip().strip("|").split("|")]
                if not all(re.fullmatch(r":?-+:?", c) for c in cells):
                    rows.append(cells)
                i += 1
            out.append("<table>")
            for n, cells in enumerate(rows):
                tag = "th" if n == 0 else "td"
                out.append("<tr>" + "".join(f"<{tag}>{inline(c)}</{tag}>" for c in cells) + "</tr>")
            out.append("</table>")
            continue
        elif stripped.startswith("#"):
            close_lists()
            level = len(stripped) - len(stripped.lstrip("#"))
            out.append(f"<h{level}>{inline(stripped[level:].strip())}</h{level}>")
        elif item and not line.startswith("    "):
            flush()
            kind = "ol" if item.group(2)[0].isdigit() else "ul"
            if lists and lists[-1] == kind:
                out.append("</li><li>")
            else:
                close_lists()
                lists.append(kind)
                out.append(f"<{kind}><li>")
            paragraph.append(item.group(3).strip())
        elif not stripped:
            flush()
            # A list goes on only when its next line is indented (the item's own text or code) or another item.
            following = next((l for l in lines[i + 1:] if l.strip()), "")
            if lists and not (following.startswith(" ") or re.match(r"^(\d+\.|-) ", following)):
                close_lists()
        else:
            paragraph.append(stripped)
        i += 1
    close_lists()
    return "\n".join(out)


def main():
    readme, target, titles = sys.argv[1], sys.argv[2], sys.argv[3:]
    lines = open(readme, encoding="utf-8").read().splitlines()
    body = "\n".join(render(section(lines, t)) for t in titles)
    page = f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>VelmoraSetup: for IT</title>
<style>
body {{ font-family: Segoe UI, Arial, sans-serif; max-width: 60em; margin: 2em auto; padding: 0 1em; line-height: 1.45 }}
code, pre {{ font-family: Consolas, monospace; background: #f3f3f3 }}
pre {{ padding: .6em; overflow-x: auto }}
table {{ border-collapse: collapse }} td, th {{ border: 1px solid #bbb; padding: .25em .5em; vertical-align: top }}
</style></head><body>
{body}
</body></html>
"""
    open(target, "w", encoding="utf-8").write(page)


if __name__ == "__main__":
    main()
