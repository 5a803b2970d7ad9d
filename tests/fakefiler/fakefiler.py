#!/usr/bin/env python3
"""Fake storage system for the tests: serves the XML management API on 127.0.0.1.

One process serves one or more storage systems, each with its own listeners
(all on ephemeral ports, 127.0.0.1 only): HTTP/1.1, HTTPS, the XTQ
raw-socket exchange, and a control port (HTTP, JSON). Replies come from
scripts, fixture files and, in model mode, from a generated model of a whole
7-mode or cluster-mode system. Standard library only, so that its HTTP, TLS
and XML stacks are independent of the client under test. See README.md.
"""

import argparse
import json
import os
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import fake_transport  # noqa: E402
from fake_base import DEFAULT_NAMESPACE, ControlError  # noqa: E402
from fake_state import State  # noqa: E402

SYSTEM_KEYS = ("name", "mode", "seed")


def parse_keys(text, what):
    """KEY=VALUE pairs separated by commas."""
    out = {}
    for part in text.split(","):
        part = part.strip()
        if not part:
            continue
        k, sep, v = part.partition("=")
        if not sep or not k.strip():
            raise ControlError("%s: %r is not KEY=VALUE" % (what, part))
        out[k.strip()] = v.strip()
    return out


def system_specs(opts):
    """One spec per storage system: name, mode (None: fixtures only), seed
    and the model's keys."""
    first = {"name": opts.name, "mode": opts.mode, "seed": opts.seed, "keys": {}}
    for s in opts.scale:
        first["keys"].update(parse_keys(s, "--scale"))
    specs = [first]
    for text in opts.system:
        keys = parse_keys(text, "--system")
        spec = {"name": keys.pop("name", "filer%d" % (len(specs) + 1)), "mode": keys.pop("mode", None),
                "keys": keys}
        try:
            spec["seed"] = int(keys.pop("seed", "1"))
        except ValueError:
            raise ControlError("--system: seed must be a number")
        specs.append(spec)
    names = [s["name"] for s in specs]
    if len(set(names)) != len(names):
        raise ControlError("two storage systems named alike: %s" % ", ".join(names))
    for s in specs:
        if s["mode"] not in (None, "7", "cluster"):
            raise ControlError("mode must be 7 or cluster, not %r" % s["mode"])
        if s["mode"] is None and s["keys"]:
            raise ControlError("model keys without a mode for %s" % s["name"])
    return specs


def make_state(opts, stop, spec, index):
    log_path = opts.log if index == 0 or not opts.log else "%s.%s" % (opts.log, spec["name"])
    model = replies = None
    if spec["mode"] is not None:
        import fake_model
        import fake_replies
        model = fake_model.Model(spec["mode"], spec["seed"], spec["keys"], spec["name"])
        replies = fake_replies
    return State(opts, stop, spec["name"], model, log_path, replies)


def dump_models(states, path):
    dumps = [s.model.dump() for s in states if s.model is not None]
    if not dumps:
        raise ControlError("--dump-model needs a system in model mode")
    fake_transport.write_json(path, dumps[0] if len(states) == 1 else {"systems": dumps})


def load_scenario(state, path):
    try:
        with open(path, encoding="utf-8") as f:
            sc = json.load(f)
    except (OSError, ValueError) as e:
        raise ControlError("scenario %s: %s" % (path, e))
    if not isinstance(sc, dict) or set(sc) - {"config", "scripts"}:
        raise ControlError("a scenario is an object with config and scripts")
    if "config" in sc:
        state.set_config(sc["config"])
    if "scripts" in sc:
        state.add_scripts(sc["scripts"])


def watch(opts, stop):
    """Stops the fake when its parent goes away or the lifetime is over."""
    start = time.monotonic()
    ppid = os.getppid()

    def alive(pid):
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return False
        except PermissionError:
            return True
        return True

    while not stop.wait(0.25):
        if os.getppid() != ppid or (opts.parent_pid and not alive(opts.parent_pid)):
            break
        if time.monotonic() - start > opts.lifetime:
            sys.stderr.write("fakefiler: lifetime of %gs is over, stopping\n" % opts.lifetime)
            break
    stop.set()


def watch_stdin(stop):
    try:
        while os.read(0, 4096):
            pass
    except OSError:
        pass
    stop.set()


def arguments():
    ap = argparse.ArgumentParser(description="Fake storage system for the tests.")
    ap.add_argument("--mode", choices=("7", "cluster"),
                    help="answer from a model of a 7-mode or cluster-mode system (default: fixtures only)")
    ap.add_argument("--seed", type=int, default=1, help="seed of the model")
    ap.add_argument("--scale", action="append", default=[], metavar="KEY=N,...",
                    help="scale and behaviour keys of the model (repeatable)")
    ap.add_argument("--name", default="filer1", help="name of the (first) storage system")
    ap.add_argument("--system", action="append", default=[], metavar="KEY=VALUE,...",
                    help="one more storage system: name, mode, seed and model keys (repeatable)")
    ap.add_argument("--dump-model", metavar="FILE", help="write the model as JSON here at start-up")
    ap.add_argument("--fixtures", action="append", default=[], metavar="DIR",
                    help="fixture directory, searched in the order given (repeatable)")
    ap.add_argument("--no-default-fixtures", action="store_true",
                    help="do not fall back to the fake's own fixtures")
    ap.add_argument("--user", default="admin")
    ap.add_argument("--password", default="secret")
    ap.add_argument("--no-auth", action="store_true", help="accept any credentials")
    ap.add_argument("--no-keep-alive", action="store_true", help="close after every HTTP reply")
    ap.add_argument("--certs", metavar="DIR",
                    help="certificate directory; made with certs.py when incomplete")
    ap.add_argument("--cert", help="server certificate: a name in --certs or a path (default server)")
    ap.add_argument("--key", help="its key (default: the certificate's name with .key)")
    ap.add_argument("--client-ca", help="CA for client certificates (default ca in --certs)")
    ap.add_argument("--verify-client", choices=("none", "optional", "require"), default="none")
    ap.add_argument("--scenario", metavar="FILE", help="JSON with config and scripts (first system)")
    ap.add_argument("--log", metavar="FILE", help="append the request log here as JSON lines")
    ap.add_argument("--port-file", metavar="FILE", help="write the ports here as JSON when ready")
    ap.add_argument("--namespace", default=DEFAULT_NAMESPACE, help="xmlns of the reply root")
    ap.add_argument("--parent-pid", type=int, default=0, help="stop when this process is gone")
    ap.add_argument("--stdin-watch", action="store_true", help="stop at end of standard input")
    ap.add_argument("--lifetime", type=float, default=1800.0, help="stop after this many seconds")
    ap.add_argument("--verbose", action="store_true")
    return ap


def main(argv=None):
    opts = arguments().parse_args(argv)
    if opts.certs:
        import certs
        opts.certs = certs.make(opts.certs)
        if opts.cert is None:
            opts.cert = "server"
    stop = threading.Event()
    try:
        states = [make_state(opts, stop, spec, i) for i, spec in enumerate(system_specs(opts))]
        if opts.scenario:
            load_scenario(states[0], opts.scenario)
        if opts.dump_model:
            dump_models(states, opts.dump_model)
    except (ControlError, OSError) as e:
        sys.stderr.write("fakefiler: %s\n" % e)
        return 2

    servers = []
    systems = []
    for state in states:
        own = {"http": fake_transport.QuietServer(fake_transport.ApiHttpHandler, "http", state),
               "xtq": fake_transport.QuietServer(fake_transport.XtqHandler, "xtq", state),
               "control": fake_transport.QuietServer(fake_transport.ControlHandler, "control", state)}
        if state.tls_ctx is not None:
            own["https"] = fake_transport.QuietServer(fake_transport.ApiHttpHandler, "https", state)
        ports = {name: (own[name].server_address[1] if name in own else None)
                 for name in ("http", "https", "xtq", "control")}
        systems.append(dict(ports, name=state.name, mode=state.model.mode if state.model else None,
                            seed=state.model.seed if state.model else None))
        servers.extend(own.values())
    fake_transport.PORTS.update({k: systems[0][k] for k in ("http", "https", "xtq", "control")})
    fake_transport.PORTS["systems"] = systems
    for srv in servers:
        threading.Thread(target=srv.serve_forever, kwargs={"poll_interval": 0.2},
                         name=srv.transport, daemon=True).start()
    threading.Thread(target=watch, args=(opts, stop), daemon=True).start()
    if opts.stdin_watch:
        threading.Thread(target=watch_stdin, args=(stop,), daemon=True).start()

    ready = dict(fake_transport.PORTS, ready=True, pid=os.getpid(), certs=opts.certs)
    line = json.dumps(ready, sort_keys=True)
    if opts.port_file:
        tmp = opts.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(line + "\n")
        os.replace(tmp, opts.port_file)
    sys.stdout.write(line + "\n")
    sys.stdout.flush()
    # Nothing more goes to standard output: a parent may stop reading it.
    sys.stdout = sys.stderr

    stop.wait()
    for state in states:
        state.close()
    for srv in servers:
        srv.shutdown()
        srv.server_close()
    sys.stderr.flush()
    os._exit(0)

if __name__ == "__main__":
    sys.exit(main())
