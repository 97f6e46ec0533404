"""The modules generated from hx/remote/v1/remote.proto match it (they are kept in the tree, made by
grpcio-tools 1.62.3, whose output imports on every interpreter from 3.7 on: `make proto`)."""

import os

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PYTHON = os.path.join(ROOT, "python")
PROTO = "hx/remote/v1/remote.proto"


def compiled(tmp_path):
    protoc = pytest.importorskip("grpc_tools.protoc", reason="grpcio-tools compiles the .proto")
    out = tmp_path / "set.pb"
    assert protoc.main(["protoc", "-I" + PYTHON, "--include_imports", "--descriptor_set_out=%s" % out,
                        os.path.join(PYTHON, PROTO)]) == 0
    from google.protobuf import descriptor_pb2

    found = next(f for f in descriptor_pb2.FileDescriptorSet.FromString(out.read_bytes()).file if f.name == PROTO)
    messages = list(found.message_type)
    while messages:  # the generated modules keep no JSON names
        message = messages.pop()
        messages.extend(message.nested_type)
        for field in message.field:
            field.ClearField("json_name")
    return found


def test_the_generated_messages_match_the_proto(tmp_path):
    from google.protobuf import descriptor_pb2

    from hx.remote.v1 import remote_pb2

    kept = descriptor_pb2.FileDescriptorProto.FromString(remote_pb2.DESCRIPTOR.serialized_pb)
    assert kept == compiled(tmp_path), "run `make proto`: remote_pb2.py is older than remote.proto"


def test_the_generated_services_match_the_proto(tmp_path):
    from hx.remote.v1 import remote_pb2_grpc

    for service in compiled(tmp_path).service:
        servicer = getattr(remote_pb2_grpc, service.name + "Servicer")
        for method in service.method:
            assert hasattr(servicer, method.name), "run `make proto`: %s.%s is missing" % (service.name, method.name)


def test_the_generated_modules_are_of_the_pinned_tools():
    with open(os.path.join(PYTHON, "hx/remote/v1/remote_pb2_grpc.py")) as file:
        text = file.read()
    assert "GRPC_GENERATED_VERSION" not in text  # newer tools' output refuses older grpcio (3.7's 1.62.3)
