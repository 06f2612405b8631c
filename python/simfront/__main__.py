"""simfront-ctl: the control port from the shell.

    simfront-ctl [--control HOST:PORT] [--token TOKEN] state
    simfront-ctl faults
    simfront-ctl add KIND [FIELD=VALUE ...]      e.g. add latency delay_ms=50 target.user=10001 count=5
    simfront-ctl remove ID | clear
    simfront-ctl events                          the event stream, one JSON object a line

Values are read as JSON when they parse (50, true, "text"), else as text. target.port=trade,
target.user=U and target.connection=N build the target. The address defaults to $SIMFRONT_CONTROL,
then 127.0.0.1:17003.
"""
import argparse
import json
import os
import sys

from simfront import Control, ControlError


def _value(text):
    try:
        return json.loads(text)
    except ValueError:
        return text


def _fields(pairs):
    fields = {}
    for pair in pairs:
        if "=" not in pair:
            raise SystemExit("simfront-ctl: expected FIELD=VALUE, got %r" % pair)
        name, text = pair.split("=", 1)
        if name == "target.user":
            fields["target"] = {"user": text}  # a user name is text even when it looks like a number
        elif name.startswith("target."):
            fields.setdefault("target", {})[name[7:]] = _value(text)
        else:
            fields[name] = _value(text)
    return fields


def main(argv=None):
    parser = argparse.ArgumentParser(prog="simfront-ctl", description="Steer a running simfront.")
    parser.add_argument("--control", default=os.environ.get("SIMFRONT_CONTROL", "127.0.0.1:17003"))
    parser.add_argument("--token", default=os.environ.get("SIMFRONT_TOKEN"))
    parser.add_argument("command", choices=["state", "faults", "add", "remove", "clear", "events"])
    parser.add_argument("args", nargs="*")
    options = parser.parse_args(argv)
    control = Control(options.control, options.token)
    try:
        if options.command == "events":
            for event in control.events():
                print(json.dumps(event), flush=True)
            return 0
        if options.command == "add":
            if not options.args:
                raise SystemExit("simfront-ctl: add KIND [FIELD=VALUE ...]")
            result = {"id": control.add_fault(options.args[0], **_fields(options.args[1:]))}
        elif options.command == "remove":
            result = control.remove_fault(int(options.args[0]))
        else:
            result = {"state": control.state, "faults": control.faults, "clear": control.clear_faults}[
                options.command]()
        print(json.dumps(result, indent=2))
        return 0
    except ControlError as error:
        print("simfront-ctl: %s" % error, file=sys.stderr)
        return 1
    except OSError as error:
        print("simfront-ctl: cannot reach %s: %s" % (options.control, error), file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
