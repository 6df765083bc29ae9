#!/usr/bin/env python3
"""Databases of a PostgreSQL server: orders and finds compared with the server's own, connection texts,
values meant to do harm, servers that stop, die or keep silent, pages that are killed, many processes."""

import contextlib
import os
import random
import socket
import subprocess
import sys
import time
import urllib.parse

from harness import PostgresServer, ProgramSite, Suite, expect, expect_in, page_of, until

suite = Suite("postgresql")

QUIET = '<VEXA VxOPEN_ERROR="nonfatal, nodisplay" VxQUERY_ERROR="nonfatal, nodisplay">'


def opened(server, table="", name="t", indexes=""):
    place = server.place + (f"#{table}" if table else "")
    return f'<VxOPEN NAME="{name}" TYPE="postgresql" DATABASE="{place}" INDEXES="{indexes}">'


def query(text, name="t"):
    return f'<VxQUERY NAME="{name}" QUERY="{text}">'


def tell(text, name="t"):
    """What a query came to: rows, the first value, the message."""
    return query(text, name) + "&[VxQUERY_Rows]/&[VxQUERY_Value]/&[VxQUERY_Error]\n"


def page(text, config="", environment=None):
    with ProgramSite(suite.build, config) as site:
        site.write("index.vx", QUIET + text)
        return page_of(site.start(**environment or {})).strip()


# Index, and the order that it is.
ORDERS = [("", "id, sub DESC"), ("i_real", "r ASC NULLS LAST"), ("i_down", "r DESC NULLS LAST, s NULLS FIRST"),
          ("i_icu", 's COLLATE "en-US-x-icu", d DESC'), ("i_upper", "upper(s) DESC, n"), ("i_bytes", 's COLLATE "C"'),
          ("i_three", "b DESC, n, s NULLS FIRST"), ("i_code", "code, single DESC"), ("i_time", "at DESC NULLS LAST")]
WALK = """<VxWHILE EXPR="t.d.EOF EQ 0">&[id].&[sub] <VxSKIP NAME="t" ROWS="{step}"></VxWHILE>|"""


@suite.case("pages go through rows in the server's own order, both ways")
def orders(server):
    chance = random.Random(seed := random.randrange(10**6))
    server.sql("""CREATE TABLE walked(id int, r float8, s text, n numeric, d date, b bool, code varchar(9)
        COLLATE "und-x-icu", single real, at timestamptz, sub text, PRIMARY KEY(id, sub)); ALTER TABLE walked OWNER TO web""")
    for name, columns in ORDERS[1:]:
        server.sql(f"CREATE INDEX {name} ON walked ({columns})")
    values = {"r": ["NULL", "0.1", "'NaN'", "-0.0", "'Infinity'", "1e300", "random()", "random() * 1e20"],
              "s": ["NULL", "''", "'b'", "'B'", "'ba'", "'Ba '", "'\u00e4'", "'Z'", "E'c\\x01'", "md5(random()::text)"],
              "n": ["NULL", "1", "1.0", "-5.25", "'NaN'", "1e30 + random()::numeric"], "b": ["NULL", "true", "false"],
              "d": ["NULL", "'-infinity'", "'0044-03-15 BC'", "'2020-02-29'"], "code": ["NULL", "'a'", "'A'", "'\u00e1'"],
              "single": ["NULL", "0.1", "random()", "1e-30"], "at": ["NULL", "now()", "'1890-01-01'", "'infinity'"]}
    rows = [f"({i // 2}, {', '.join(chance.choice(values[name]) for name in values)}, '{'xY'[i % 2]}')" for i in range(1100)]
    server.sql(f"INSERT INTO walked(id, {', '.join(values)}, sub) VALUES {', '.join(rows)}")
    for index, columns in ORDERS:
        ends = "id, sub" if index else "id, sub"
        order = f"{columns}, {ends}" if index else ends
        expected = server.sql(f"SELECT id || '.' || sub FROM walked ORDER BY {order}")
        down, up, there = page(opened(server, "walked", indexes=index) + WALK.format(step=1) + '<VxGO NAME="t" ROW="bottom">'
                               + WALK.format(step=-1) + '<VxGO NAME="t" ROW="top"><VxSKIP NAME="t" ROWS="700">'
                               + '&[id].&[sub] <VxSKIP NAME="t" ROWS="-1">&[id].&[sub] &[t.d.recno]').split("|")
        what = f"seed {seed}, by {order}"
        expect(what, down.split(), expected)
        expect(f"{what}, backwards", up.split(), expected[::-1])
        expect(f"{what}, a long way", there.split(), [expected[700], expected[699], "700"])


# What is looked for in which column, exactly or not, and the condition that the server gets of us.
FINDS = [("s", "b", 1, "s = 'b'"), ("s", "B", 0, "s LIKE 'B%'"), ("s", "a%", 0, "s LIKE 'a\\%%'"), ("s", "", 1, "s IS NULL"),
         ("s", "'; DROP TABLE found --", 1, "s LIKE '''%'"), ("s", "\u00e4", 0, "s LIKE '\u00e4%'"), ("n", "1.50", 0, "n = 1.5"),
         ("n", "+2", 1, "n = 2"), ("n", "abc", 0, "false"), ("f", "0.1", 1, "f = '0.1'"), ("i", "7.0", 1, "i = 7"),
         ("i", "7.5", 1, "false"), ("i", "99999999999999999999", 1, "false"), ("d", "20200229", 1, "d = '2020-02-29'"),
         ("d", "20190229", 1, "false"), ("at", "1577880000", 1, "at = '2020-01-01 12:00:00.5'"), ("ok", "T", 1, "ok"),
         ("u", "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11", 1, "u IS NOT NULL"), ("u", "x", 1, "false")]


@suite.case("finds meet what the server finds")
def finds(server):
    server.sql("""CREATE TABLE found(id serial PRIMARY KEY, s text, n numeric(8,2), f real, i int, d date, at timestamp,
        ok bool, u uuid); ALTER TABLE found OWNER TO web;
        INSERT INTO found(s) VALUES('ab'), ('a%b'), ('A'), ('B'), ('b'), ('Ba'), ('\u00e4h'), (NULL), ('''; DROP TABLE found --');
        INSERT INTO found(s, n, f, i, d, at, ok, u) VALUES('z', 1.5, 0.1, 7, '2020-02-29', '2020-01-01 12:00:00.5', true,
        'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'), ('y', 2, 0.2, 8, '2020-03-01', '2020-01-01 12:00:01', false, NULL)""")
    for column, value, exact, condition in FINDS:
        server.sql(f"DROP INDEX IF EXISTS way; CREATE INDEX way ON found ({column})")
        expected = server.sql(f"SELECT id FROM found WHERE {condition} ORDER BY {column}, id LIMIT 1")
        shown = page(opened(server, "found", indexes="way") + f'<VxFIND NAME="t" VALUE="{value}" {"EXACT" if exact else ""}>'
                     + '<VxIF EXPR="t.d.EOF EQ 0">&[id]</VxIF>')
        expect(f"{column} {value!r} {exact}", shown.split(), expected)


@suite.case("connection texts say what they may, and secrets go to the setting's server alone")
def texts(server):
    tcp = f"host=127.0.0.1 port={server.port} dbname=shop"
    setting = f"{tcp} user=web password=geheim"
    # DATABASE, USER and PASSWORD, setting, what the page shows.
    failed = "Error opening database 't': "
    invalid, refused = failed + "The connection text is not valid", failed + "'{}' is not allowed in DATABASE"
    no_password = (f"{failed}connection to server at &quot;127.0.0.1&quot;, port {server.port} failed: "
                   "fe_sendauth: no password supplied")
    wrong = no_password.replace("fe_sendauth: no password supplied",
                                "FATAL:  password authentication failed for user &quot;web&quot;")
    uri = f"postgresql://web:geheim@127.0.0.1:{server.port}/shop"
    cases = [(server.place, "", "", "", "web"), (uri, "", "", "", "web"), ("", "", "", setting, "web"),
             (f"{tcp} user=web password=geheim", "", "falsch", "", wrong), (f"{uri}?application_name=x", "", "", "", "web"),
             (server.place, "admin", "", "", "admin"), ("", "admin", "geheim", setting, "admin"),
             ("user=admin", "", "", setting, "admin"), (f"{tcp} user=web", "", "", setting, no_password),
             ("hostaddr=127.0.0.1", "", "", setting, no_password), (f"port={server.port}", "", "", setting, no_password),
             ("dbname=postgres", "", "", setting, "web"), (f"{tcp} user=web password=geheim", "", "", "user=x", "web"),
             (f"host=127.0.0.1,127.0.0.1 port=1,{server.port} user=web password=geheim dbname=shop", "", "", "", "web"),
             ("", "", "", "=", failed + "The setting 'postgresql' is not a valid connection text"),
             ("a secret", "", "", "", invalid), ("secret=1", "", "", "", invalid), (uri.replace("geheim", "geh/eim"), "", "",
             "", invalid), (uri.replace("geheim", "geh@eim"), "", "", "", invalid), ("host=a,b port=1,2,3", "", "", "", invalid),
             (server.place + " sslmode=bogus", "", "", "", f"{failed}invalid sslmode value: &quot;bogus&quot;"),
             ("host=no.such.host.invalid", "", "", "", f"{failed}The host name 'no.such.host.invalid' was not found"),
             (server.place, "", "", "host=/nowhere passfile=/dev/null/x sslkey=/x", "web")]
    cases += [(f"{server.place} {key}=/etc/passwd", "", "", "", refused.format(key)) for key in (
        "passfile", "service", "sslkey", "sslcert", "sslrootcert", "sslcrl", "sslpassword", "krbsrvname", "replication")]
    for place, user, password, config, expected in cases:
        shown = page(f'<VxOPEN NAME="t" TYPE="postgresql" DATABASE="{place}" USER="{user}" PASSWORD="{password}">'
                     f'&[VxOPEN_Error]<VxIF EXPR="VxOPEN_Error EQ \'\'">{query("SELECT current_user")}&[VxQUERY_Value]</VxIF>',
                     f"postgresql={config}" if config else "",
                     {"PGHOST": "/nowhere", "PGUSER": "nobody", "PGPASSWORD": "geheim", "PGSERVICE": "none", "PGTZ": "none",
                      "PGOPTIONS": "-c none=1", "PGSSLMODE": "none", "PGPASSFILE": f"{server.directory}/pgpass"})
        expect(f"{place!r} {user!r} {password!r} {config!r}", shown, expected)
    shown = page('<VxOPEN NAME="t" TYPE="postgresql" DATABASE="host=localhost">&[VxOPEN_Error]', "dnslookup=off")
    expect("without look-ups", shown, failed + "Host names are not looked up on this site")
    shown = page(opened(server) + tell("SHOW application_name") + tell("SHOW client_encoding") + tell("SHOW TimeZone")
                 + query("SET DateStyle=German") + query("SET client_encoding=LATIN1") + tell("SELECT 'ä'::text || DATE '2020-01-02'"))
    expect("session", shown.split(), ["1/vexa/", "1/UTF8/", "1/UTC/", "1/\u00c3\u00a42020-01-02/"])


HARM = ["'", "\\", "\\'", "'; DROP TABLE harmed; --", ":x", "$1", "%", "$$", "E'\\''", '"', "/*", "?", "\u00e9\u4e2d", "x" * 9000]
NAMES = ["t'", 't"', 't"; DROP TABLE harmed; --', "a.b", 'q"."u', ":x $1", "\u00e9"]


@suite.case("values and names are never anything but data")
def injection(server):
    server.sql("CREATE TABLE harmed(id serial PRIMARY KEY, v text); CREATE INDEX by_v ON harmed(v);"
               "ALTER TABLE harmed OWNER TO web")
    with ProgramSite(suite.build) as site:
        site.write("index.vx", QUIET + '<VEXA VxADD_ERROR="nonfatal, nodisplay" VxFIND_ERROR="nonfatal, nodisplay">'
                   + opened(server, "harmed", indexes="by_v") + "<VxLET v=g.x><VxADD NAME=\"t\">&[VxADD_Error]\n"
                   + tell("INSERT INTO harmed(v) VALUES(:g.x)")
                   + tell("SELECT count(*) FROM harmed WHERE v = :g.x -- ':g.x\n") + '<VxFIND NAME="t" VALUE=g.x EXACT>'
                   + '<VxIF EXPR="t.d.v EQ g.x">&[id]</VxIF>&[VxFIND_Error]\n<VxFIND NAME="t" VALUE=g.x>&[id]')
        for number, value in enumerate(HARM):
            shown = site.page(query="x=" + urllib.parse.quote(value))
            first = str(2 * number + 1)
            expect(repr(value), shown.split(), ["1//", "1/2/", first, first])
        zero = "A text for a database of type 'postgresql' holds a byte 0"
        for value, message in (("a%00b", zero), ("%ff", "invalid byte sequence for encoding &quot;UTF8&quot;: 0xff")):
            shown = site.page(query="x=" + value).strip().split("\n")
            expect(value, shown[:3], [message, f"//{message}", f"//{message}"])
            expect_in(value, shown[3], message)
    for name in NAMES:
        quoted = name.replace('"', '""')
        server.sql(f'CREATE TABLE "{quoted}"("{quoted}" text PRIMARY KEY); ALTER TABLE "{quoted}" OWNER TO web;'
                   f'CREATE INDEX "{quoted} i" ON "{quoted}"("{quoted}")')
        shown = page(opened(server, name.replace('"', "&quot;"), indexes=name.replace('"', "&quot;") + " i")
                     + '<VxFIND NAME="t" VALUE="k">' + "&[t.d.EOF]")
        expect(name, shown, "1")
    expect("tables", len(server.sql("SELECT 1 FROM harmed")), 2 * len(HARM))


GATE = 42  # the lock by which a test holds a page up
HELD = f"SELECT 1 FROM pg_advisory_xact_lock_shared({GATE})"
# What a page does before and behind what happens to it.
BEFORE = "INSERT INTO lost(v) VALUES('half')"


@contextlib.contextmanager
def held_page(server, site, text):
    """A page that has come to HELD, and waits there."""
    site.write("index.vx", text)
    keeper = subprocess.Popen([server.programs / "psql", "-X", "-h", server.directory, "-p", str(server.port), "-U", "admin",
                               "shop"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    keeper.stdin.write(f"SELECT pg_advisory_lock({GATE});\n".encode())
    keeper.stdin.flush()
    until(lambda: server.sql("SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND granted"))
    process = site.start()
    until(lambda: server.sql("SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND NOT granted"))
    try:
        yield process
    finally:
        keeper.stdin.close()
        keeper.wait()


def sessions(server):
    return server.sql("SELECT pid FROM pg_stat_activity WHERE application_name = 'vexa'")


@suite.case("a server that goes leaves a clear error and nothing half done, and no second connection")
def lost_servers(server):
    server.sql("CREATE TABLE lost(v text); ALTER TABLE lost OWNER TO web")
    text = (QUIET + opened(server) + query("BEGIN") + query(BEFORE) + tell(HELD) + tell(BEFORE) + tell("COMMIT")
            + query("ROLLBACK") + tell(BEFORE) + '<VxCLOSE NAME="t">' + opened(server, name="u") + "&[VxOPEN_Error]")
    gone = "terminating connection due to administrator command"
    with ProgramSite(suite.build) as site:
        for way, message in (("terminated", gone), ("fast", gone), ("immediate", "server closed the connection unexpectedly")):
            with held_page(server, site, text) as process:
                if way == "terminated":
                    server.sql(f"SELECT pg_terminate_backend({sessions(server)[0]})")
                else:
                    server.stop(way)
            shown = page_of(process).strip().split("\n")
            expect_in(way, shown[0], message)
            expect(f"{way}, what follows", [line.partition("/")[2] for line in shown[1:4]],
                   ["/The transaction has failed", "/The transaction has failed", shown[0].partition("/")[2]])
            if way != "terminated":
                expect_in(f"{way}, opening anew", shown[4], "failed: ")
                server.start()
            expect(way, server.sql("SELECT v FROM lost"), [])


@suite.case("nothing outlasts a page's time, on the server either")
def time_limits(server):
    server.sql("CREATE TABLE IF NOT EXISTS lost(v text); ALTER TABLE lost OWNER TO web")
    silent = socket.create_server(("127.0.0.1", 0))
    port = silent.getsockname()[1]
    with ProgramSite(suite.build, "globaltimeout=2") as site:
        for what in (query("BEGIN") + query(BEFORE) + tell(HELD), query("SET statement_timeout = 0") + tell(HELD)):
            with held_page(server, site, opened(server) + what) as process:
                expect_in(what, page_of(process), "Runtime Error: Timed out")
                until(lambda: not sessions(server), "the session stays", 5)
        site.write("index.vx", f'<VxOPEN NAME="t" TYPE="postgresql" DATABASE="host=127.0.0.1 port={port}">')
        expect_in("a silent server", site.page(), "Error opening database 't': Timed out")
    with ProgramSite(suite.build, "globaltimeout=60") as site:
        place = f"host=127.0.0.1,127.0.0.1 port={port},{server.port} user=web password=geheim dbname=shop connect_timeout=1"
        site.write("index.vx", f'<VxOPEN NAME="t" TYPE="postgresql" DATABASE="{place}">' + tell("SELECT 1"))
        expect("the other server", site.page().strip(), "1/1/")
        # A page that is killed while the server works for it.
        with held_page(server, site, opened(server) + query("BEGIN") + query(BEFORE) + tell(HELD)) as process:
            process.kill()
            process.communicate()
            until(lambda: not sessions(server), "the session stays", 5)
    expect("half done", server.sql("SELECT v FROM lost"), [])


if __name__ == "__main__":
    sys.exit(suite.main(lambda build: PostgresServer()))
