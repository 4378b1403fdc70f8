// Prints the Khronos validator's report of one glTF or GLB file as JSON on standard output.
// Usage: node validate_gltf.js FILE (NODE_PATH names the folder that holds gltf-validator).
'use strict';
const fs = require('fs');
const validator = require('gltf-validator');

const file = process.argv[2];
validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {maxIssues: 50})
    .then((report) => {
        process.stdout.write(JSON.stringify(report));
    })
    .catch((error) => {
        process.stderr.write(String(error) + '\n');
        process.exit(2);
    });
