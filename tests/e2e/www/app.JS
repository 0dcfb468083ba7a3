console.log("upper-case extension");
